#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>

class QXmppClient;
class QXmppMessage;
class QXmppMucManager;
class QXmppTransferJob;
class QXmppTransferManager;

// A colleague of the local demo's user on the chat server, so that chat, rooms and files can be tried: answers every
// message, joins a room it is invited to (greets it, answers there), takes a file it is offered into its folder (and
// says so), and sends a small file when a message asks for "file". Answers come a moment later, as a person types.
//
// Lives on the thread that makes it.
class DemoColleague : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString host = QStringLiteral("127.0.0.1");
        quint16 port = 0;
        QString domain = QStringLiteral("localhost");
        QString user;
        QString password;
        QString name;   // as the colleague signs and is named in rooms (with its address)
        QString folder; // where offered files go
        QList<QSslCertificate> caCertificates;
        int answerDelayMs = 800;
        qint64 largestFile = 16 * 1024 * 1024;
    };

    explicit DemoColleague(Options options, QObject *parent = nullptr);
    ~DemoColleague() override;

    // Logs in; connected() once online, disconnected() when the stream ends.
    void start();
    QXmppClient *client() const { return m_client; }
    // The words that make the colleague send a file.
    static constexpr const char *FileRequest = "file";
    static constexpr const char *SentFileName = "notes-from-the-demo.txt";

signals:
    void connected();
    void disconnected();

private:
    class Invitations;
    void messageReceived(const QXmppMessage &message);
    void invited(const QString &roomJid);
    void fileOffered(QXmppTransferJob *job);
    // Says text to a partner's bare or full address after the answer delay.
    void say(const QString &to, const QString &text);
    void sendFile(const QString &fullJid);

    Options m_options;
    QXmppClient *m_client;
    QXmppMucManager *m_rooms;
    QXmppTransferManager *m_transfers;
    QHash<QString, bool> m_greeted; // partners told what can be tried
};
