#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class QUdpSocket;

// One usable network address: an IPv4 address with its interface's name and MAC text (empty: no MAC).
struct ProvScoutInterface {
    QString name;
    QString MACAddress;
    QString IPAddress;
    bool operator==(const ProvScoutInterface &other) const = default;
};

// The auto-provisioning probe: on request, sends the "SIPMulticast.sip" request to the SIP multicast group, one copy
// per IPv4 address of an interface with a MAC, and answers with the first property-list dictionary that an answer's
// address serves, or with none at the request's time-out. Answers come from any sender; one whose last part (after
// "\r\n\r\n") begins with "http" is fetched (asynchronously, bounded in size and time) and read with
// PropertyList::read. A time-out ends only its own request. A second request while one runs is answered none at once.
//
// One object per client connection. Main thread.
class ProvScout : public QObject {
    Q_OBJECT
public:
    using Reply = std::function<void(const std::optional<QVariantMap> &config)>;

    static constexpr const char *ServiceName = "com.tolvanex.Tolvanex-Client.ProvScout";
    static constexpr const char *Executable = "tolvanex-provscout";
    static constexpr const char *GetConfigurationOp = "getConfiguration";
    static constexpr const char *UserAgentKey = "userAgent";
    static constexpr const char *TimeoutKey = "timeout";
    static constexpr const char *ConfigKey = "config";
    static constexpr const char *MulticastGroup = "224.0.1.75";
    static constexpr quint16 MulticastPort = 5060;
    static constexpr int MaxDatagramBytes = 65536;
    static constexpr int MaxConfigurationBytes = 1 << 20;
    static constexpr int MaxFetches = 8;
    static constexpr int MaxUserAgentLength = 200;
    static constexpr double DefaultTimeout = 15.0;
    static constexpr double MinTimeout = 0.1;
    static constexpr double MaxTimeout = 300.0;

    // Where the requests go and which interfaces there are: the SIP multicast group and the system's list unless a
    // test says otherwise.
    struct Options {
        QHostAddress target{QString::fromLatin1(MulticastGroup)};
        quint16 port = MulticastPort;
        std::function<QList<ProvScoutInterface>()> interfaces;
    };

    explicit ProvScout(QObject *parent = nullptr);
    ProvScout(Options options, QObject *parent);
    ~ProvScout() override;

    // Answers reply exactly once: with the configuration dictionary, or none.
    void getConfiguration(const QString &userAgent, double timeout, Reply reply);
    bool isBusy() const { return m_request != nullptr; }
    // The running request's time-out in milliseconds; 0 when none runs.
    int timeoutMs() const;
    // The time-out a request asks for, in seconds: DefaultTimeout when it gives none, no number or no finite one;
    // otherwise bounded to MinTimeout..MaxTimeout.
    static double requestTimeout(const QVariant &seconds);
    // Requests sent by the running (or last) request.
    int sentCount() const { return m_sent; }

    // One entry of the system's address list: an IPv4 address, or a link-level address (family Link).
    struct AddressEntry {
        enum Family { IPv4, Link };
        QString name;
        Family family = IPv4;
        QString IPAddress; // IPv4
        QByteArray MAC;    // Link
    };
    // The usable addresses of a list in the system's order: one per IPv4 entry; a link-level entry's MAC text goes to
    // the first entry of its interface only. All-zero and empty MACs give none.
    static QList<ProvScoutInterface> interfacesFrom(const QList<AddressEntry> &entries);
    static QList<ProvScoutInterface> availableInterfaces();
    // Each byte in upper-case hexadecimal without a leading zero, no separators: 00:1c:42:0a:0b:0c gives "01C42ABC".
    static QString MACText(const QByteArray &mac);
    // The message template (a resource); empty when missing.
    static QString messageTemplate();
    static QString message(const QString &messageTemplate, const QString &userAgent, const ProvScoutInterface &interface,
                           quint16 localPort);
    // The address an answer names: valid UTF-8 whose last part after "\r\n\r\n" begins with "http" and, trimmed, is
    // an http or https URL with a host.
    static std::optional<QUrl> answerURL(const QByteArray &datagram);
    // A fetched file's dictionary: a property list (either form) whose top value is a dictionary.
    static std::optional<QVariantMap> configurationFrom(const QByteArray &contents);
    // The user agent as it may stand in a SIP header: no control characters, bounded length.
    static QString headerSafe(const QString &text);

signals:
    void requestSent(const QByteArray &datagram);

private:
    struct Request;

    void readDatagrams(Request *request);
    void fetch(Request *request, const QUrl &url);
    void end(Request *request, const std::optional<QVariantMap> &config);

    Options m_options;
    QNetworkAccessManager *m_network;
    Request *m_request = nullptr;
    int m_sent = 0;
};
