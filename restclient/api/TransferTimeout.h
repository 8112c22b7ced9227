#pragma once

class QNetworkReply;

// A request's time-out: its reply is aborted when no byte has gone either way for the interval. It stands still while
// the server's certificate is judged (the user may be asked, for as long as the user takes) and runs afresh from the
// decision on. Main thread only, like the replies.
namespace TransferTimeout {

// Starts the time-out of reply; an interval of 0 or less gives none.
void attach(QNetworkReply *reply, int intervalMs);
// Around the judgement of reply's handshake; nothing for a reply without a time-out.
void pause(QNetworkReply *reply);
void resume(QNetworkReply *reply);

} // namespace TransferTimeout
