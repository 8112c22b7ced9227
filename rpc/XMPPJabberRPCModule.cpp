#include "XMPPJabberRPCModule.h"

#include "Log.h"

#include <QDomElement>
#include <QMutex>
#include <QTimer>
#include <QXmlStreamWriter>
#include <QXmppClient.h>
#include <QXmppRpcIq.h>

const QString XMPPJabberRPCModule::ErrorDomain = QStringLiteral("com.tolvanex.XMPPJabberRPC");
const QString XMPPJabberRPCModule::FaultStringKey = QStringLiteral("faultString");
const QString XMPPJabberRPCModule::FaultCodeKey = QStringLiteral("faultCode");
const QString XMPPJabberRPCModule::ConditionKey = QStringLiteral("condition");

namespace {

const QString RpcNamespace = QStringLiteral("jabber:iq:rpc");

QMutex zoneMutex;
QTimeZone &zoneStorage()
{
    static QTimeZone zone = QTimeZone::systemTimeZone();
    return zone;
}

// Applies convert to every date inside value and makes null strings empty ones (QXmpp writes those as nil);
// sets changed when something was replaced. Containers without either are returned as they are (no copy).
QVariant mapDates(const QVariant &value, const std::function<QDateTime(const QDateTime &)> &convert, bool &changed)
{
    switch (value.userType()) {
    case QMetaType::QDateTime:
        changed = true;
        return convert(value.toDateTime());
    case QMetaType::QString:
        if (value.isNull()) {
            changed = true;
            return QString(QLatin1String(""));
        }
        return value;
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        QVariantMap out = map;
        bool any = false;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            bool c = false;
            const QVariant v = mapDates(it.value(), convert, c);
            if (c) {
                out.insert(it.key(), v);
                any = true;
            }
        }
        changed |= any;
        return any ? QVariant(out) : value;
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        QVariantList out = list;
        bool any = false;
        for (int i = 0; i < list.size(); ++i) {
            bool c = false;
            const QVariant v = mapDates(list.at(i), convert, c);
            if (c) {
                out[i] = v;
                any = true;
            }
        }
        changed |= any;
        return any ? QVariant(out) : value;
    }
    default:
        return value;
    }
}

QString errorCondition(const QDomElement &iq)
{
    const QDomElement error = iq.firstChildElement(QStringLiteral("error"));
    for (QDomElement child = error.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (child.tagName() != QLatin1String("text"))
            return child.tagName();
    }
    return QStringLiteral("undefined-condition");
}

} // namespace

XMPPJabberRPCModule::XMPPJabberRPCModule(XMPPJabberRPCModuleDelegate *delegate, QObject *parent)
    : QObject(parent), m_delegate(delegate)
{
    m_clock.start();
    m_timeoutTimer.setSingleShot(true);
    connect(&m_timeoutTimer, &QTimer::timeout, this, &XMPPJabberRPCModule::expireTimeouts);
}

XMPPJabberRPCModule::~XMPPJabberRPCModule() = default;

void XMPPJabberRPCModule::activate(QXmppClient *client)
{
    m_client = client;
}

void XMPPJabberRPCModule::deactivate()
{
    m_client = nullptr;
}

void YXPRpcInvokeIq::toXmlElementFromChild(QXmlStreamWriter *writer) const
{
    writer->writeStartElement(QStringLiteral("query"));
    writer->writeDefaultNamespace(RpcNamespace);
    writer->writeStartElement(QStringLiteral("methodCall"));
    writer->writeTextElement(QStringLiteral("methodName"), method());
    writer->writeStartElement(QStringLiteral("params"));
    for (const QVariant &argument : arguments()) {
        writer->writeStartElement(QStringLiteral("param"));
        QXmppRpcMarshaller::marshall(writer, argument);
        writer->writeEndElement();
    }
    writer->writeEndElement(); // params
    writer->writeEndElement(); // methodCall
    writer->writeEndElement(); // query
}

YXPRpcInvokeIq XMPPJabberRPCModule::methodCall(const QString &to, const QString &method, const QVariantList &parameters)
{
    return methodCall(to, method, parameters, timeZone());
}

YXPRpcInvokeIq XMPPJabberRPCModule::methodCall(const QString &to, const QString &method, const QVariantList &parameters,
                                               const QTimeZone &zone)
{
    YXPRpcInvokeIq iq;
    iq.setTo(to);
    iq.setMethod(method);
    QVariantList wire;
    wire.reserve(parameters.size());
    for (const QVariant &p : parameters)
        wire.append(toWire(p, zone));
    iq.setArguments(wire);
    return iq;
}

void XMPPJabberRPCModule::sendRpcIQ(const QXmppRpcInvokeIq &iq, int timeoutMs)
{
    const QString id = iq.id();
    const qint64 deadline = m_clock.elapsed() + (timeoutMs >= 0 ? timeoutMs : m_timeout);
    m_pending.insert(id, {iq.to(), deadline});
    m_deadlines.emplace(deadline, id);
    scheduleTimeouts();
    // Only on a stream with its session: written while the stream still authenticates, a request lands where the
    // server reads the restarted stream's header, and the server closes the stream.
    if (!m_client || !m_client->isConnected() || !m_client->sendPacket(iq))
        TVX_LOG_DEBUG("Request {} ({}) not sent: the stream is down", iq.method(), id);
}

void XMPPJabberRPCModule::scheduleTimeouts()
{
    if (m_deadlines.empty()) {
        m_timeoutTimer.stop();
        return;
    }
    const qint64 wait = std::max<qint64>(0, m_deadlines.begin()->first - m_clock.elapsed());
    if (!m_timeoutTimer.isActive() || m_timeoutTimer.remainingTime() > wait)
        m_timeoutTimer.start(int(std::min<qint64>(wait, std::numeric_limits<int>::max())));
}

void XMPPJabberRPCModule::expireTimeouts()
{
    const qint64 now = m_clock.elapsed();
    while (!m_deadlines.empty() && m_deadlines.begin()->first <= now) {
        const auto [deadline, id] = *m_deadlines.begin();
        m_deadlines.erase(m_deadlines.begin());
        // Answered requests leave their deadline behind; only a still pending one times out.
        const auto found = m_pending.constFind(id);
        if (found != m_pending.cend() && found->deadline == deadline) {
            m_pending.erase(found);
            m_delegate->jabberRPCDidReceiveError(id,
                                                 Error(ErrorDomain, ErrorCodeTimeout, QStringLiteral("The request timed out.")));
        }
    }
    scheduleTimeouts();
}

bool XMPPJabberRPCModule::handleStanza(const QDomElement &stanza)
{
    if (stanza.tagName() != QLatin1String("iq"))
        return false;
    const QString type = stanza.attribute(QStringLiteral("type"));
    if (type != QLatin1String("result") && type != QLatin1String("error"))
        return false;
    const QString id = stanza.attribute(QStringLiteral("id"));
    const auto found = m_pending.constFind(id);
    if (found == m_pending.cend())
        return false;
    const QString from = stanza.attribute(QStringLiteral("from"));
    if (!isSameAddress(from, found->to)) {
        TVX_LOG_WARNING("Ignoring an answer to {} from {}, sent to {}", id, from, found->to);
        return true;
    }
    m_pending.erase(found);

    if (type == QLatin1String("error")) {
        const QString condition = errorCondition(stanza);
        m_delegate->jabberRPCDidReceiveError(id, Error(ErrorDomain, ErrorCodeStanzaError,
                                                       QStringLiteral("The server answered with the error %1.").arg(condition),
                                                       {{ConditionKey, condition}}));
        return true;
    }
    const QDomElement response =
        stanza.firstChildElement(QStringLiteral("query")).firstChildElement(QStringLiteral("methodResponse"));
    const QDomElement fault = response.firstChildElement(QStringLiteral("fault"));
    if (!fault.isNull()) {
        const QVariantMap f = readValue(fault.firstChildElement(QStringLiteral("value"))).toMap();
        const QString faultString = f.value(FaultStringKey).toString();
        m_delegate->jabberRPCDidReceiveError(
            id, Error(ErrorDomain, ErrorCodeFault, faultString,
                      {{FaultStringKey, faultString}, {FaultCodeKey, f.value(FaultCodeKey).toInt()}}));
        return true;
    }
    m_delegate->jabberRPCDidReceiveMethodResponse(id, readParams(response.firstChildElement(QStringLiteral("params"))));
    return true;
}

QDomElement XMPPJabberRPCModule::methodCallOf(const QDomElement &stanza)
{
    if (stanza.tagName() != QLatin1String("iq") || stanza.attribute(QStringLiteral("type")) != QLatin1String("set"))
        return {};
    const QDomElement query = stanza.firstChildElement(QStringLiteral("query"));
    if (query.namespaceURI() != RpcNamespace)
        return {};
    return query.firstChildElement(QStringLiteral("methodCall"));
}

bool XMPPJabberRPCModule::isSameAddress(const QString &a, const QString &b)
{
    const int slashA = a.indexOf(QLatin1Char('/'));
    const int slashB = b.indexOf(QLatin1Char('/'));
    if (slashA != slashB)
        return false;
    if (slashA < 0)
        return a.compare(b, Qt::CaseInsensitive) == 0;
    return QStringView(a).left(slashA).compare(QStringView(b).left(slashB), Qt::CaseInsensitive) == 0 &&
           QStringView(a).mid(slashA) == QStringView(b).mid(slashB);
}

// The readers below walk the document by QDomNode (first child, next sibling) rather than by the element look-ups,
// which copy a handle and compare a name at every step: every event reads a few dozen values. Each handle copy
// counts a reference up and down, so they are made once per node visited and passed on by reference.
namespace {

// The first element among node and its following siblings; node becomes null when there is none. The stream's
// parser keeps no text between elements, so node mostly is one already.
void skipToElement(QDomNode &node)
{
    while (!node.isElement() && !node.isNull())
        node = node.nextSibling();
}

QDomNode firstElement(const QDomNode &parent)
{
    QDomNode node = parent.firstChild();
    skipToElement(node);
    return node;
}

QDomNode nextElement(const QDomNode &node)
{
    QDomNode next = node.nextSibling();
    skipToElement(next);
    return next;
}

// Whether name is the ASCII literal, compared in place.
template <size_t N>
bool isName(const QString &name, const char (&literal)[N])
{
    if (name.size() != int(N - 1))
        return false;
    const QChar *c = name.constData();
    for (size_t i = 0; i + 1 < N; ++i)
        if (c[i].unicode() != ushort(literal[i]))
            return false;
    return true;
}

// Whether node is named as the literal (false for a null node).
template <size_t N>
bool isNamed(const QDomNode &node, const char (&literal)[N])
{
    return isName(node.nodeName(), literal);
}

// The empty string of an empty element: shared, so handing it out costs no allocation.
const QString &emptyText()
{
    static const QString empty(QLatin1String(""));
    return empty;
}

// The text of a node that holds only text, without walking and joining; else its joined text.
QString textOf(const QDomNode &node)
{
    const QDomNode child = node.firstChild();
    if (child.isNull())
        return emptyText();
    if (child.isText() && child.nextSibling().isNull())
        return child.nodeValue();
    return node.toElement().text();
}

enum class ValueType { Unknown, String, Struct, Array, Integer, Boolean, Double, DateTime, Base64 };

// The XML-RPC type of a value by its element's name, told by the name's length first.
ValueType valueType(const QString &tag)
{
    switch (tag.size()) {
    case 2:
        return isName(tag, "i4") || isName(tag, "i8") ? ValueType::Integer : ValueType::Unknown;
    case 3:
        return isName(tag, "int") ? ValueType::Integer : ValueType::Unknown;
    case 5:
        return isName(tag, "array") ? ValueType::Array : ValueType::Unknown;
    case 6:
        if (isName(tag, "string"))
            return ValueType::String;
        if (isName(tag, "struct"))
            return ValueType::Struct;
        if (isName(tag, "double"))
            return ValueType::Double;
        return isName(tag, "base64") ? ValueType::Base64 : ValueType::Unknown;
    case 7:
        return isName(tag, "boolean") ? ValueType::Boolean : ValueType::Unknown;
    case 16:
        return isName(tag, "dateTime.iso8601") ? ValueType::DateTime : ValueType::Unknown;
    default:
        return ValueType::Unknown; // nil and unknown types
    }
}

// count decimal digits at text[at] as a number; -1 when one of them is not a digit.
int digits(QStringView text, int at, int count)
{
    int n = 0;
    for (int i = at; i < at + count; ++i) {
        const ushort c = text[i].unicode();
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// The forms servers write, "yyyy-MM-ddTHH:mm:ss" with nothing or "Z" after it and "yyyyMMddTHH:mm:ss", read without
// the general date parsers; false for anything else, which those parsers then read.
bool readCommonDate(QStringView text, QDate &date, QTime &time, bool &utc)
{
    utc = text.endsWith(QLatin1Char('Z'));
    if (utc)
        text.chop(1);
    const bool dashes = text.size() == 19;
    if (!dashes && (text.size() != 17 || utc))
        return false;
    if (dashes && (text[4] != QLatin1Char('-') || text[7] != QLatin1Char('-')))
        return false;
    const int year = digits(text, 0, 4);
    const int month = digits(text, dashes ? 5 : 4, 2);
    const int day = digits(text, dashes ? 8 : 6, 2);
    const int at = dashes ? 10 : 8; // the 'T'
    if (text[at] != QLatin1Char('T') || text[at + 3] != QLatin1Char(':') || text[at + 6] != QLatin1Char(':'))
        return false;
    const int hour = digits(text, at + 1, 2);
    const int minute = digits(text, at + 4, 2);
    const int second = digits(text, at + 7, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return false;
    date = QDate(year, month, day);
    time = QTime(hour, minute, second);
    return date.isValid() && time.isValid();
}

// Decimal text with an optional minus sign and at most 18 digits, as servers write integers, read without the
// general number parser; false for anything else, which that parser then reads.
bool readPlainInteger(QStringView text, qlonglong &n)
{
    const bool negative = text.startsWith(QLatin1Char('-'));
    if (negative)
        text = text.mid(1);
    if (text.isEmpty() || text.size() > 18)
        return false;
    qlonglong value = 0;
    for (const QChar c : text) {
        if (c.unicode() < '0' || c.unicode() > '9')
            return false;
        value = value * 10 + (c.unicode() - '0');
    }
    n = negative ? -value : value;
    return true;
}

// What a read carries down: the pool for the struct at its top, and the weight of what it has read, as StructPool
// counts it (a value is one, a string or key one more per 8 characters, base64 one more per 16 bytes).
struct ReadState {
    XMPPJabberRPCModule::StructPool *pool = nullptr;
    int weight = 0;
    const QTimeZone *zone = nullptr; // timeZone() when none
};

QVariant readValue(const QDomNode &value, int depth, ReadState &state);

// The members of a struct, <member>s of <name> then <value>, into map. A map that holds members already (a kept one)
// has its nodes overwritten while the members come in its order; from the first that differs on, its other nodes
// go and the rest is inserted, so the result is the same as a read into an empty map. Elements out of place are
// skipped. A map of pool takes the pool's keys.
void readMembers(const QDomNode &typed, int depth, QVariantMap &map, ReadState &state, XMPPJabberRPCModule::StructPool *pool)
{
    bool reusing = !map.isEmpty();
    QVariantMap::iterator reuse;
    if (reusing)
        reuse = map.begin();
    for (QDomNode m = firstElement(typed); !m.isNull(); m = nextElement(m)) {
        const QDomNode name = firstElement(m);
        if (!isNamed(name, "name"))
            continue;
        const QDomNode value = nextElement(name);
        if (!isNamed(value, "value"))
            continue;
        const QString key = textOf(name);
        state.weight += key.size() / 8;
        if (reusing) {
            if (reuse.key() == key) {
                reuse.value() = readValue(value, depth, state);
                reusing = ++reuse != map.end();
                continue;
            }
            while (reuse != map.end())
                reuse = map.erase(reuse);
            reusing = false;
        }
        // Members mostly come in key order: the hint makes each such insert a single comparison. The value is
        // moved in afterwards, as an insert would copy it.
        map.insert(map.constEnd(), pool ? pool->key(key) : key, QVariant()).value() = readValue(value, depth, state);
    }
    if (reusing) {
        while (reuse != map.end())
            reuse = map.erase(reuse);
    }
}

// An array holds <data> with <value>s; elements out of place are skipped.
QVariant readArray(const QDomNode &typed, int depth, ReadState &state)
{
    QVariantList list;
    for (QDomNode v = firstElement(firstElement(typed)); !v.isNull(); v = nextElement(v))
        if (isNamed(v, "value"))
            list.append(readValue(v, depth, state));
    return list;
}

// The pool is used for a struct at the top of the read (depth 0), not for the ones inside it.
QVariant readValue(const QDomNode &value, int depth, ReadState &state)
{
    ++state.weight;
    const QDomNode typed = firstElement(value);
    if (typed.isNull()) {
        QString text = textOf(value); // an untyped value is a string
        state.weight += text.size() / 8;
        return text;
    }
    const ValueType type = valueType(typed.nodeName());
    switch (type) {
    case ValueType::Struct: {
        if (depth >= XMPPJabberRPCModule::MaxValueDepth)
            return {};
        XMPPJabberRPCModule::StructPool *pool = depth == 0 ? state.pool : nullptr;
        QVariantMap map = pool ? pool->take() : QVariantMap();
        const int before = state.weight;
        readMembers(typed, depth + 1, map, state, pool);
        if (pool)
            pool->keep(map, state.weight - before);
        return map;
    }
    case ValueType::Array:
        if (depth >= XMPPJabberRPCModule::MaxValueDepth)
            return {};
        return readArray(typed, depth + 1, state);
    case ValueType::String: {
        QString text = textOf(typed);
        state.weight += text.size() / 8;
        return text;
    }
    case ValueType::Integer: {
        const QString text = textOf(typed);
        qlonglong n = 0;
        if (!readPlainInteger(text, n)) {
            bool ok = false;
            n = text.trimmed().toLongLong(&ok);
            if (!ok)
                return {};
        }
        if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
            return int(n);
        return n;
    }
    case ValueType::Boolean: {
        const QString text = textOf(typed);
        if (text.size() == 1) // "1" or "0", as servers write them
            return text.at(0) == QLatin1Char('1');
        const QString trimmed = text.trimmed();
        return trimmed == QLatin1String("1") || trimmed.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
    }
    case ValueType::Double: {
        bool ok = false;
        const double d = textOf(typed).trimmed().toDouble(&ok);
        return ok ? QVariant(d) : QVariant();
    }
    case ValueType::DateTime: {
        const QString text = textOf(typed).trimmed();
        QDate day;
        QTime time;
        bool utc = false;
        const QTimeZone zone = state.zone ? *state.zone : XMPPJabberRPCModule::timeZone();
        if (readCommonDate(text, day, time, utc))
            return utc ? QDateTime(day, time, Qt::UTC) : QDateTime(day, time, zone);
        QDateTime date = QDateTime::fromString(text, Qt::ISODate);
        if (!date.isValid())
            date = QDateTime::fromString(text, QStringLiteral("yyyyMMdd'T'HH:mm:ss"));
        if (!date.isValid())
            return {};
        // A date without offset is a wall-clock time of the server's zone.
        return date.timeSpec() == Qt::LocalTime ? QVariant(QDateTime(date.date(), date.time(), zone)) : QVariant(date);
    }
    case ValueType::Base64: {
        QByteArray data = QByteArray::fromBase64(textOf(typed).toLatin1());
        state.weight += data.size() / 16;
        return data;
    }
    case ValueType::Unknown:
        break;
    }
    return {}; // nil and unknown types
}

} // namespace

QVariant XMPPJabberRPCModule::readParams(const QDomElement &params, StructPool *pool)
{
    QVariant first;
    QVariantList values;
    int count = 0;
    for (QDomNode param = firstElement(params); !param.isNull(); param = nextElement(param)) {
        if (!isNamed(param, "param"))
            continue;
        QDomNode value = firstElement(param);
        while (!value.isNull() && !isNamed(value, "value"))
            value = nextElement(value);
        ReadState state{pool};
        QVariant v = ::readValue(value, 0, state); // a param without a value reads as an empty string
        if (++count == 1) {
            first = std::move(v); // the usual single parameter goes into no list
            continue;
        }
        if (count == 2)
            values.append(first);
        values.append(std::move(v));
    }
    if (count == 0)
        return {};
    return count == 1 ? first : QVariant(values);
}

QString XMPPJabberRPCModule::leafText(const QDomElement &element)
{
    return textOf(element);
}

QVariant XMPPJabberRPCModule::readValue(const QDomElement &value)
{
    ReadState state;
    return ::readValue(value, 0, state);
}

QVariant XMPPJabberRPCModule::readValue(const QDomElement &value, const QTimeZone &zone)
{
    ReadState state;
    state.zone = &zone;
    return ::readValue(value, 0, state);
}

XMPPJabberRPCModule::StructPool::StructPool() : m_maps(Capacity)
{
}

QVariantMap XMPPJabberRPCModule::StructPool::take()
{
    // Maps are let go of mostly in the order they were read, so the oldest kept one is the one to try. An empty
    // one (never kept, or let go of here) is shared and stays in place.
    QVariantMap &oldest = m_maps[m_next];
    if (!oldest.isDetached())
        return {};
    return std::move(oldest);
}

void XMPPJabberRPCModule::StructPool::keep(const QVariantMap &map, int weight)
{
    // A map too heavy to hold on to is not kept: its slot is emptied all the same, so the ring moves on.
    m_maps[m_next] = weight <= MaxWeight ? map : QVariantMap();
    m_next = (m_next + 1) % m_maps.size();
}

QString XMPPJabberRPCModule::StructPool::key(const QString &key)
{
    const auto known = m_keys.constFind(key);
    if (known != m_keys.cend())
        return *known;
    if (m_keys.size() < MaxKeys)
        m_keys.insert(key);
    return key;
}

void XMPPJabberRPCModule::StructPool::clear()
{
    std::fill(m_maps.begin(), m_maps.end(), QVariantMap());
    m_next = 0;
    m_keys.clear();
}

void XMPPJabberRPCModule::setTimeZone(const QTimeZone &zone)
{
    QMutexLocker lock(&zoneMutex);
    zoneStorage() = zone;
}

QTimeZone XMPPJabberRPCModule::timeZone()
{
    QMutexLocker lock(&zoneMutex);
    return zoneStorage();
}

QVariant XMPPJabberRPCModule::toWire(const QVariant &value)
{
    return toWire(value, timeZone());
}

QVariant XMPPJabberRPCModule::toWire(const QVariant &value, const QTimeZone &zone)
{
    bool changed = false;
    return mapDates(
        value,
        [&zone](const QDateTime &date) {
            // A zone-less wall-clock time of the server's zone.
            const QDateTime there = date.toTimeZone(zone);
            return QDateTime(there.date(), there.time(), Qt::LocalTime);
        },
        changed);
}
