#pragma once

#include "XmppStreamScanner.h"

#include <QSslSocket>

class QXmppClient;

// Bounds what a QXmppClient's stream reads, before QXmpp parses it. QXmpp 1.4 appends every read to a buffer and
// parses the whole buffer with QDomDocument until it holds complete stanzas: a stanza nested some thousand levels
// deep overflows the stack in Qt's recursive XML reader, and a large or deep one is parsed again at every read.
// Any account on the server can send one (a message without a body is forwarded like any other).
//
// The guard is the client's socket: attach() puts it in place of the QSslSocket QXmpp made, wired as QXmpp wired
// its own. It reads the decrypted bytes first (STARTTLS is used, so nothing outside the process sees them) and
// passes through an XmppStreamScanner: whitespace keep-alives at once, every other item of the stream whole once
// it is complete and within the scanner's bounds. QXmpp is told to read only when there is something for it, so
// it parses each stanza once. A top-level element over a bound is skipped (its sender is logged at warning
// level); the session stays up and the stanzas after it arrive intact. A stream whose header breaks the bounds
// is closed. At verbose level, every top-level element that passes is logged by name, sender and size.
//
// Use it for every XMPP connection the program opens: XmppStreamGuard::attach(client) right after constructing the
// client, before anything takes the client's socket. Lives on the client's thread.
class XmppStreamGuard : public QSslSocket {
    Q_OBJECT
public:
    // Puts a guard in place of client's socket (a child of the client's stream, owned by it); the client's guard
    // when it has one already. Null, with an error logged, when the client is connected already or its stream is
    // not wired as this QXmpp version wires it.
    static XmppStreamGuard *attach(QXmppClient *client, XmppStreamScanner::Limits limits = {});

    explicit XmppStreamGuard(XmppStreamScanner::Limits limits = {}, QObject *parent = nullptr);

    qint64 bytesAvailable() const override;
    const XmppStreamScanner &scanner() const { return m_scanner; }
    // Top-level items skipped on this socket so far.
    qint64 skippedCount() const { return m_skippedCount; }
    // The stream is being closed by this side: what the server still sends is read and dropped, as a closed
    // socket would have it, until the server closes the connection. Ends with the next connection.
    void dropIncoming() { m_dropping = true; }
    // Has the client's stream acknowledge every stanza it has handled (stream management), before this side closes
    // it: the server takes a stanza not acknowledged at the close as undelivered, bounces it to its sender or keeps
    // it for the next login. QXmpp 1.4 keeps its count private and sends it only when asked: the guard hands it an
    // ack request as the next item read, which QXmpp answers at once with that count. Nothing is sent while the
    // stream does not use stream management.
    void acknowledgeHandled();

signals:
    // Scanned bytes are ready to be read (the stream reads on this instead of readyRead()).
    void scannedReadyRead();

protected:
    qint64 readData(char *data, qint64 maxlen) override;

private:
    void scanIncoming();
    void restartScan();

    XmppStreamScanner m_scanner;
    QByteArray m_scanned; // passed, not read yet from m_scannedPos on
    qsizetype m_scannedPos = 0;
    bool m_rawRead = false;
    qint64 m_skippedCount = 0;
    bool m_dropping = false;
};
