/*
 * Runs one provisioning request at a time, driven by signals once the sends are done.
 * getConfiguration makes a Request, binds its UDP socket, sends a filled-in template for each
 * address that has a MAC and starts the time-out. Datagrams that come back go through answerURL to
 * fetch, and fetched files through configurationFrom; the first dictionary found goes to end, as
 * do the time-out and the early failures. m_request names the request still running; what arrives
 * for one that has ended gives no answer.
 */
#include "ProvScout.h"

#include "PropertyList.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTextCodec>
#include <QTimer>
#include <QUdpSocket>
#include <arpa/inet.h>
#include <cmath>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

// Stands outside every namespace because Q_INIT_RESOURCE declares a function that must be found at
// global scope. The constructor and messageTemplate both call it, as the latter is static and may
// run before any object exists.
static void initProvScoutResources()
{
    Q_INIT_RESOURCE(provscout);
}

namespace {

const QString TemplatePath = QStringLiteral(":/provscout/SIPMulticast.sip");
constexpr int MaxRedirects = 3;

} // namespace

// The running request: its socket, its time-out, its fetches; all its children, gone with it.
struct ProvScout::Request : public QObject {
    using QObject::QObject;
    Reply reply;
    QUdpSocket *socket = nullptr;
    // Null until the sends are done, so timeoutMs tests it as well as the request.
    QTimer *timeout = nullptr;
    // Addresses whose GET is under way. Each leaves the set when its reply finishes, so MaxFetches
    // bounds the fetches running together, not their total.
    QSet<QUrl> fetching;
};

ProvScout::ProvScout(QObject *parent) : ProvScout(Options(), parent)
{
}

ProvScout::ProvScout(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_network(new QNetworkAccessManager(this))
{
    initProvScoutResources();
    if (!m_options.interfaces)
        m_options.interfaces = &ProvScout::availableInterfaces;
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

// The client went: a running request (a child) ends without an answer to give.
ProvScout::~ProvScout() = default;

QString ProvScout::MACText(const QByteArray &mac)
{
    QString text;
    // Without the cast a byte such as 0xAB is negative where char is signed and would not print as
    // AB.
    for (const char byte : mac)
        text += QString::number(quint8(byte), 16).toUpper();
    return text;
}

// Works in two passes, so a link entry finds its interface whether it comes before or after the
// IPv4 entries. When eth0 has two IPv4 entries, the first gets the MAC text and the second keeps
// an empty one. An interface with a link entry alone gives nothing.
QList<ProvScoutInterface> ProvScout::interfacesFrom(const QList<AddressEntry> &entries)
{
    QList<ProvScoutInterface> interfaces;
    for (const AddressEntry &entry : entries)
        if (entry.family == AddressEntry::IPv4)
            interfaces.append({entry.name, QString(), entry.IPAddress});
    for (const AddressEntry &entry : entries) {
        if (entry.family != AddressEntry::Link || entry.MAC.isEmpty() || entry.MAC.count('\0') == entry.MAC.size())
            continue;
        for (ProvScoutInterface &interface : interfaces) {
            if (interface.name == entry.name) {
                interface.MACAddress = MACText(entry.MAC);
                break;
            }
        }
    }
    return interfaces;
}

QList<ProvScoutInterface> ProvScout::availableInterfaces()
{
    ifaddrs *list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    QList<AddressEntry> entries;
    for (const ifaddrs *entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || !entry->ifa_name)
            continue;
        const QString name = QString::fromLocal8Bit(entry->ifa_name);
        if (entry->ifa_addr->sa_family == AF_INET) {
            char text[INET_ADDRSTRLEN] = {};
            const auto *address = reinterpret_cast<const sockaddr_in *>(entry->ifa_addr);
            if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)))
                entries.append({name, AddressEntry::IPv4, QString::fromLatin1(text), {}});
        } else if (entry->ifa_addr->sa_family == AF_PACKET) {
            const auto *link = reinterpret_cast<const sockaddr_ll *>(entry->ifa_addr);
            // sll_halen can exceed the 8 bytes that sll_addr holds: a 20-byte InfiniBand address
            // gives length 8, so the copy stays inside the array.
            const int length = qMin(int(link->sll_halen), int(sizeof(link->sll_addr)));
            // Loopback gets no link entry, so its IPv4 address keeps an empty MAC and
            // getConfiguration drops it.
            if (!(entry->ifa_flags & IFF_LOOPBACK))
                entries.append(
                    {name, AddressEntry::Link, {}, QByteArray(reinterpret_cast<const char *>(link->sll_addr), length)});
        }
    }
    ::freeifaddrs(list);
    return interfacesFrom(entries);
}

QString ProvScout::messageTemplate()
{
    initProvScoutResources();
    QFile file(TemplatePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString ProvScout::headerSafe(const QString &text)
{
    QString safe;
    for (const QChar c : text) {
        // The limit counts kept characters only. Dropping CR and LF keeps the text on one line:
        // "A\r\nB" becomes "AB".
        if (safe.size() >= MaxUserAgentLength)
            break;
        if (c.category() != QChar::Other_Control && c != QChar::LineSeparator && c != QChar::ParagraphSeparator)
            safe += c;
    }
    return safe;
}

QString ProvScout::message(const QString &messageTemplate, const QString &userAgent, const ProvScoutInterface &interface,
                           quint16 localPort)
{
    QString text = messageTemplate;
    text.replace(QStringLiteral("#USER-AGENT#"), headerSafe(userAgent));
    text.replace(QStringLiteral("#LOCAL-IP#"), interface.IPAddress);
    text.replace(QStringLiteral("#LOCAL-MAC#"), interface.MACAddress);
    text.replace(QStringLiteral("#LOCAL-PORT#"), QString::number(localPort));
    return text;
}

std::optional<QUrl> ProvScout::answerURL(const QByteArray &datagram)
{
    if (datagram.size() > MaxDatagramBytes)
        return std::nullopt;
    // toUnicode puts in replacement characters instead of failing, so the state has to tell:
    // invalidChars counts bad input, remainingChars the bytes of a sequence cut off at the end,
    // such as a lone 0xC3.
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(datagram.constData(), datagram.size(), &state);
    if (state.invalidChars > 0 || state.remainingChars > 0)
        return std::nullopt;
    // The last blank line counts, and without one the whole datagram is tried. In "SIP/2.0 200
    // OK\r\n\r\nhttp..." split is 14 and the address starts at 18.
    const int split = text.lastIndexOf(QLatin1String("\r\n\r\n"));
    const QString last = split < 0 ? text : text.mid(split + 4);
    if (!last.startsWith(QLatin1String("http")))
        return std::nullopt;
    const QUrl url(last.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    // The prefix test above also lets through a scheme such as "httpx", so it is compared whole
    // here.
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return url;
}

std::optional<QVariantMap> ProvScout::configurationFrom(const QByteArray &contents)
{
    if (contents.isEmpty())
        return std::nullopt;
    PropertyList::Limits limits;
    limits.maxBytes = MaxConfigurationBytes;
    const PropertyList::ReadResult result = PropertyList::read(contents, limits);
    if (!result.value || result.value->userType() != QMetaType::QVariantMap)
        return std::nullopt;
    return result.value->toMap();
}

void ProvScout::getConfiguration(const QString &userAgent, double timeout, Reply reply)
{
    if (m_request) {
        qWarning("Error: ProvScout already in progress.");
        reply(std::nullopt);
        return;
    }
    auto *request = new Request(this);
    request->reply = std::move(reply);
    // Set before the first step that can fail: end ignores any request but the current one and
    // would not call reply.
    m_request = request;
    m_sent = 0;

    const QString messageTemplate = ProvScout::messageTemplate();
    if (messageTemplate.isEmpty()) {
        qWarning("Error getting message template from bundle.");
        end(request, std::nullopt);
        return;
    }
    request->socket = new QUdpSocket(request);
    if (!request->socket->bind(QHostAddress(QHostAddress::AnyIPv4), 0)) {
        qWarning("Error binding socket to port: %s", qPrintable(request->socket->errorString()));
        end(request, std::nullopt);
        return;
    }
    connect(request->socket, &QUdpSocket::readyRead, this, [this, request] { readDatagrams(request); });

    QList<ProvScoutInterface> interfaces = m_options.interfaces();
    interfaces.erase(
        std::remove_if(interfaces.begin(), interfaces.end(), [](const ProvScoutInterface &i) { return i.MACAddress.isEmpty(); }),
        interfaces.end());
    if (interfaces.isEmpty()) {
        end(request, std::nullopt);
        return;
    }
    const quint16 port = request->socket->localPort();
    for (const ProvScoutInterface &interface : std::as_const(interfaces)) {
        const QByteArray datagram = message(messageTemplate, userAgent, interface, port).toUtf8();
        // A failed or short send is logged and not counted, and the other interfaces are still
        // tried. Even with nothing sent the request runs on to its time-out.
        if (request->socket->writeDatagram(datagram, m_options.target, m_options.port) == datagram.size()) {
            ++m_sent;
            emit requestSent(datagram);
        } else {
            qWarning("Error sending on %s: %s", qPrintable(interface.name), qPrintable(request->socket->errorString()));
        }
    }

    // This request's own time-out: it goes with the request.
    timeout = requestTimeout(timeout);
    request->timeout = new QTimer(request);
    request->timeout->setSingleShot(true);
    request->timeout->setTimerType(Qt::PreciseTimer);
    connect(request->timeout, &QTimer::timeout, this, [this, request] { end(request, std::nullopt); });
    // The seconds are within 0.1 to 300 here, so the interval is 100 to 300000 ms and fits an int;
    // 2.5 gives 2500.
    request->timeout->start(int(timeout * 1000));
}

// Goes by the variant's type: the text "30" gives 15.0, though QVariant could convert it. The
// number -1 gives 0.1, 1000 gives 300.0, and infinity gives 15.0 because the finite test comes
// before the bounds.
double ProvScout::requestTimeout(const QVariant &seconds)
{
    bool number = false;
    switch (seconds.userType()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        number = true;
        break;
    default:
        break;
    }
    const double value = number ? seconds.toDouble() : DefaultTimeout;
    return std::isfinite(value) ? qBound(MinTimeout, value, MaxTimeout) : DefaultTimeout;
}

int ProvScout::timeoutMs() const
{
    return m_request && m_request->timeout ? m_request->timeout->interval() : 0;
}

void ProvScout::readDatagrams(Request *request)
{
    // Reads until nothing is pending, because QUdpSocket does not emit readyRead again while a
    // datagram is left unread.
    while (m_request == request && request->socket->hasPendingDatagrams()) {
        const qint64 size = request->socket->pendingDatagramSize();
        QByteArray datagram(int(qBound<qint64>(0, size, MaxDatagramBytes)), Qt::Uninitialized);
        // An oversized datagram is read as well: readDatagram discards what does not fit, while
        // skipping the read would leave it pending and the loop would not end.
        const qint64 read = request->socket->readDatagram(datagram.data(), datagram.size());
        if (read < 0 || size > MaxDatagramBytes)
            continue;
        datagram.truncate(int(read));
        if (const auto url = answerURL(datagram))
            fetch(request, *url);
    }
}

void ProvScout::fetch(Request *request, const QUrl &url)
{
    if (request->fetching.contains(url) || request->fetching.size() >= MaxFetches)
        return;
    request->fetching.insert(url);
    QNetworkRequest get(url);
    get.setMaximumRedirectsAllowed(MaxRedirects);
    QNetworkReply *reply = m_network->get(get);
    reply->setParent(request);
    reply->setReadBufferSize(0);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        // total is -1 while the length is unknown, and then received alone decides. abort makes
        // the reply finish with an error, which the handler below drops.
        if (received > MaxConfigurationBytes || total > MaxConfigurationBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, request, reply, url] {
        reply->deleteLater();
        if (m_request != request)
            return;
        request->fetching.remove(url);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // status is 0 when the reply carries no HTTP status; error alone decides then.
        if (reply->error() != QNetworkReply::NoError || (status != 0 && (status < 200 || status >= 300)))
            return;
        // Asking for one byte more tells a full file from a longer one: 1048576 bytes pass,
        // 1048577 do not.
        const QByteArray contents = reply->read(MaxConfigurationBytes + 1);
        if (contents.size() > MaxConfigurationBytes)
            return;
        // A file without a dictionary ends nothing; the request goes on waiting for other answers
        // until its time-out.
        if (const auto config = configurationFrom(contents))
            end(request, config);
    });
}

// The common way out for an accepted request. Time-out and fetches may both arrive here, but only
// the first passes the test against m_request, so reply is called once.
void ProvScout::end(Request *request, const std::optional<QVariantMap> &config)
{
    if (m_request != request)
        return;
    // Cleared before reply runs, so the callback can start a new request at once.
    m_request = nullptr;
    if (request->socket)
        request->socket->close();
    const Reply reply = std::move(request->reply);
    // The request may end from one of its own children's signals: deleted after they return.
    request->deleteLater();
    if (reply)
        reply(config);
}
