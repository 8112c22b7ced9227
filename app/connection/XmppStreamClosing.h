#pragma once

#include <functional>

class QXmppClient;

// Ends client's stream as RFC 6120 (4.4) asks: the stanzas it handled acknowledged (XmppStreamGuard::
// acknowledgeHandled()), the unavailable presence and the closing tag are sent, and the socket is closed only once
// the server has closed its stream, or after deadlineMs. QXmppClient::disconnectFromServer()
// closes the socket right after the closing tag: the server's answer to a request sent just before then meets a
// closed socket, whose reset makes the server drop what it had not read yet (the last requests among it).
// What the server sends meanwhile is dropped (the client's XmppStreamGuard reads it). Not connected:
// disconnectFromServer() at once. At the deadline nothing is done when stillClosing() says no (a new
// connection has taken over the client since).
void closeXmppStream(QXmppClient *client, int deadlineMs, std::function<bool()> stillClosing);

// Ends client's stream at once, as QXmppClient::disconnectFromServer() does, once the stream has acknowledged what it
// handled (XmppStreamGuard::acknowledgeHandled()): for a clean close that does not wait for the server's answer.
void disconnectXmppStream(QXmppClient *client);
