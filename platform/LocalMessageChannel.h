#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <optional>

// A private message link between two processes of the user on a local socket: each message one record (a JSON
// object) behind its length as 4 bytes, big-endian. The helper services and plug-ins speak it with the program.
//
// A frame longer than MaxMessageBytes, or one that is no JSON object, ends the link (the reader fails and stays
// failed).
namespace LocalMessageFraming {

inline constexpr int MaxMessageBytes = 1024 * 1024;

QByteArray frame(const QVariantMap &message);

// Reads messages from the bytes of a stream, as they come.
class Reader {
public:
    void append(const QByteArray &bytes);
    // The next whole message, or none (more bytes needed, or failed).
    std::optional<QVariantMap> next();
    bool failed() const { return m_failed; }

private:
    QByteArray m_buffer;
    bool m_failed = false;
};

} // namespace LocalMessageFraming

// One end of a link: sends messages, and tells each message received. Owns its socket.
//
// Lives on the thread that made it.
class LocalMessageChannel : public QObject {
    Q_OBJECT
public:
    explicit LocalMessageChannel(QLocalSocket *socket, QObject *parent = nullptr);
    ~LocalMessageChannel() override;

    // Connects to the server socket at path, from the event loop (connected() or disconnected() follow).
    static LocalMessageChannel *connectTo(const QString &path, QObject *parent = nullptr);

    void send(const QVariantMap &message);
    // Sends a message framed already (one frame for many channels).
    void sendFrame(const QByteArray &frame);
    bool isConnected() const;
    QLocalSocket *socket() const { return m_socket; }
    void close();

signals:
    void connected();
    void messageReceived(const QVariantMap &message);
    // The link ended (the peer went, an error, a bad frame); emitted once.
    void disconnected();

private:
    void readMessages();
    void end();

    QPointer<QLocalSocket> m_socket;
    LocalMessageFraming::Reader m_reader;
    bool m_ended = false;
};

// A listening socket in the user's runtime folder ($XDG_RUNTIME_DIR, which only the user may enter), taking only
// peers that run as the user (SO_PEERCRED).
class LocalMessageServer : public QObject {
    Q_OBJECT
public:
    explicit LocalMessageServer(QObject *parent = nullptr);
    // Listens at name inside the runtime folder (or at an absolute path); false when it cannot.
    bool listen(const QString &name);
    QString path() const { return m_server.fullServerName(); }
    // The user id peers must have (the process's own by default).
    void setAllowedUid(uint uid) { m_allowedUid = uid; }

    // The runtime folder: $XDG_RUNTIME_DIR when it is a folder only its owner may enter, else none.
    static QString runtimeDirectory();
    // The user id of the process at the other end of a connected local socket, or none.
    static std::optional<uint> peerUid(QLocalSocket *socket);

signals:
    // A peer of the user connected; the channel is the receiver's (parented to the server until taken).
    void newChannel(LocalMessageChannel *channel);
    void peerRefused(uint uid);

private:
    QLocalServer m_server;
    uint m_allowedUid;
};
