/*
 * Converts between JSON and Qt values and packs encoded bodies into requests. Decoding parses the
 * bytes and passes the tree to a caller's function, which can use the JsonValue::read() overloads;
 * encoding runs the other way through write() and dumpJson(). Each step answers false and fills an
 * error object, which decodeWith() and encodeWith() hand to their caller. Encoded data then
 * travels in a parameter map from which JSONDataEncoding::encode() fills the request body. The
 * date settings are shared by the process and guarded by one mutex.
 */
#include "CodableHelper.h"

#include <QMutex>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimeZone>
#include <cstdio>

namespace {

// Guards both settings below. Being local statics, the mutex and the settings are built on first
// use, so code that runs during static initialisation can use them too.
QMutex &settingsMutex()
{
    static QMutex mutex;
    return mutex;
}

// Hands out a reference to the shared pointer itself, so settingsMutex() must be held for as long
// as the reference is used. It is null until a formatter is set.
std::shared_ptr<const DateFormatter> &dateformatterSetting()
{
    static std::shared_ptr<const DateFormatter> formatter;
    return formatter;
}

QString &dateFormatSetting()
{
    static QString format = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.SSSZZZZZ");
    return format;
}

// Answers false so that a reader can report and leave in one statement. The path is cleared so
// that a reused error object does not keep the path of an earlier failure.
bool fail(DecodingError *error, DecodingError::Kind kind, const QString &description)
{
    if (error) {
        error->kind = kind;
        error->codingPath.clear();
        error->debugDescription = description;
    }
    return false;
}

bool typeMismatch(DecodingError *error, const char *expected)
{
    return fail(error, DecodingError::Kind::TypeMismatch, QStringLiteral("Expected %1.").arg(QLatin1String(expected)));
}

const QString EncodingDomain = QStringLiteral("TolvanexAPIClient.EncodingError");

// Code 1 means a value that cannot be encoded; nullRecordError() uses code 2 in the same domain.
bool encodeFail(Error *error, const QString &description)
{
    if (error)
        *error = Error(EncodingDomain, 1, description);
    return false;
}

// A plain QVariant as JSON, for the untyped body helper.
bool variantToJson(const QVariant &value, nlohmann::json &out, QString &problem)
{
    // A QVariant that has a type but is null becomes JSON null as well, not an empty value of its
    // type.
    if (!value.isValid() || value.isNull()) {
        out = nullptr;
        return true;
    }
    switch (value.userType()) {
    case QMetaType::Bool:
        out = value.toBool();
        return true;
    case QMetaType::Int:
    case QMetaType::LongLong:
        out = value.toLongLong();
        return true;
    // Read as unsigned so that values above the qint64 range keep their size.
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        out = value.toULongLong();
        return true;
    case QMetaType::Double:
    case QMetaType::Float:
        // JSON has no notation for NaN or infinity, so they are refused here with a message.
        if (!std::isfinite(value.toDouble())) {
            problem = QStringLiteral("Invalid number in JSON write");
            return false;
        }
        out = value.toDouble();
        return true;
    case QMetaType::QString:
        out = value.toString().toStdString();
        return true;
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        out = nlohmann::json::array();
        for (const QVariant &element : value.toList()) {
            nlohmann::json item;
            // A failure deep inside stops the whole conversion. out may then be partly filled and
            // must not be used.
            if (!variantToJson(element, item, problem))
                return false;
            out.push_back(std::move(item));
        }
        return true;
    }
    case QMetaType::QVariantMap: {
        out = nlohmann::json::object();
        const QVariantMap map = value.toMap();
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            nlohmann::json item;
            if (!variantToJson(it.value(), item, problem))
                return false;
            out[it.key().toStdString()] = std::move(item);
        }
        return true;
    }
    default:
        problem = QStringLiteral("Invalid type in JSON write (%1)").arg(QLatin1String(value.typeName()));
        return false;
    }
}

} // namespace

// --- DateFormatter ---

QString DateFormatter::string(const QDateTime &date) const
{
    // The "Z" is appended as fixed text and is right only because the date was converted to UTC
    // before. 12:00:00.500 at +01:00 gives 11:00:00.500Z.
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz")) + QLatin1Char('Z');
}

std::optional<QDateTime> DateFormatter::date(const QString &text) const
{
    // Exactly three fraction digits and a zone are required: "2024-03-01T12:00:00Z" is refused,
    // "2024-03-01T12:00:00.000Z" is accepted. The seconds of the zone are optional.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})\\.(\\d{3})(Z|[+-]\\d{2}:\\d{2}(?::\\d{2})?)$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt(), match.captured(7).toInt());
    // The pattern checks digits only; month 13 or hour 25 passes it and is caught here.
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    int offset = 0;
    const QString zone = match.captured(8);
    if (zone != QLatin1String("Z")) {
        const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
        const auto parts = zone.mid(1).split(QLatin1Char(':'));
        const int hours = parts.value(0).toInt();
        const int minutes = parts.value(1).toInt();
        // Without seconds in the zone, value(2) is an empty string and toInt() gives 0.
        const int seconds = parts.value(2).toInt();
        if (hours > 23 || minutes > 59 || seconds > 59)
            return std::nullopt;
        // For "-05:30" this is -(5 * 3600 + 30 * 60) = -19800, so 10:00 local time becomes 15:30
        // UTC.
        offset = sign * (hours * 3600 + minutes * 60 + seconds);
    }
    return QDateTime(day, time, Qt::OffsetFromUTC, offset).toUTC();
}

// --- JsonValue ---

namespace JsonValue {

bool read(const nlohmann::json &json, QString &out, const Context &, DecodingError *error)
{
    // No conversion is tried: a number where a text is expected is an error, and out keeps its old
    // value.
    if (!json.is_string())
        return typeMismatch(error, "a string");
    out = QString::fromStdString(json.get_ref<const std::string &>());
    return true;
}

bool read(const nlohmann::json &json, qint64 &out, const Context &, DecodingError *error)
{
    if (json.is_number_integer()) {
        // is_number_integer() is true for unsigned numbers too. 9223372036854775808 is one above
        // the qint64 maximum and would turn negative in get<qint64>(), so it is refused first.
        if (json.is_number_unsigned() && json.get<quint64>() > quint64(std::numeric_limits<qint64>::max()))
            return typeMismatch(error, "a 64-bit integer");
        out = json.get<qint64>();
        return true;
    }
    // A number written with a fraction lands here, even 1.0, because the parser keeps it as
    // floating point.
    return typeMismatch(error, "an integer");
}

bool read(const nlohmann::json &json, bool &out, const Context &, DecodingError *error)
{
    if (!json.is_boolean())
        return typeMismatch(error, "a Boolean");
    out = json.get<bool>();
    return true;
}

// The first element that is not a string ends the reading. out then holds the elements before it,
// so use it only when the answer is true.
bool read(const nlohmann::json &json, QStringList &out, const Context &context, DecodingError *error)
{
    if (!json.is_array())
        return typeMismatch(error, "an array of strings");
    out.clear();
    for (const auto &element : json) {
        QString text;
        if (!read(element, text, context, error))
            return false;
        out.append(text);
    }
    return true;
}

// Each element goes through the qint64 overload and so obeys its range check; as with strings, a
// failure leaves out partly filled.
bool read(const nlohmann::json &json, QList<qint64> &out, const Context &context, DecodingError *error)
{
    if (!json.is_array())
        return typeMismatch(error, "an array of integers");
    out.clear();
    for (const auto &element : json) {
        qint64 value = 0;
        if (!read(element, value, context, error))
            return false;
        out.append(value);
    }
    return true;
}

bool read(const nlohmann::json &json, QUrl &out, const Context &context, DecodingError *error)
{
    QString text;
    if (!read(json, text, context, error))
        return false;
    // Strict mode refuses malformed text instead of repairing it. A relative reference such as
    // "a/b" still passes, since no scheme is asked for.
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        return fail(error, DecodingError::Kind::DataCorrupted, QStringLiteral("Invalid URL string."));
    out = url;
    return true;
}

bool read(const nlohmann::json &json, QDateTime &out, const Context &context, DecodingError *error)
{
    QString text;
    if (!read(json, text, context, error))
        return false;
    // The formatter comes from the context, and write() takes it from there too, so one context
    // reads and writes dates by the same formatter.
    const auto date = context.dates.date(text);
    if (!date)
        return fail(error, DecodingError::Kind::DataCorrupted,
                    QStringLiteral("Date string does not match format expected by formatter."));
    out = *date;
    return true;
}

bool read(const nlohmann::json &json, QByteArray &out, const Context &context, DecodingError *error)
{
    QString text;
    if (!read(json, text, context, error))
        return false;
    // Without the abort flag, illegal characters would be skipped and damaged data accepted.
    // Characters outside Latin-1 become "?" in toLatin1(), which is not in the Base64 alphabet and
    // so fails as well.
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return fail(error, DecodingError::Kind::DataCorrupted, QStringLiteral("Encountered Data is not valid Base64."));
    out = *decoded;
    return true;
}

bool write(nlohmann::json &out, const QString &value, const Context &, Error *)
{
    out = value.toStdString();
    return true;
}

bool write(nlohmann::json &out, qint64 value, const Context &, Error *)
{
    out = value;
    return true;
}

bool write(nlohmann::json &out, bool value, const Context &, Error *)
{
    out = value;
    return true;
}

bool write(nlohmann::json &out, const QStringList &value, const Context &, Error *)
{
    // Assigned before the loop so that an empty list is written as [] and not as null.
    out = nlohmann::json::array();
    for (const auto &text : value)
        out.push_back(text.toStdString());
    return true;
}

bool write(nlohmann::json &out, const QList<qint64> &value, const Context &, Error *)
{
    out = nlohmann::json::array();
    for (const qint64 number : value)
        out.push_back(number);
    return true;
}

bool write(nlohmann::json &out, const QUrl &value, const Context &, Error *error)
{
    if (!value.isValid() || value.isEmpty())
        return encodeFail(error, QStringLiteral("Invalid URL value."));
    // The encoded form is percent-encoded ASCII, so spaces and non-ASCII characters in the URL are
    // already escaped in the JSON text.
    out = QString::fromUtf8(value.toEncoded()).toStdString();
    return true;
}

bool write(nlohmann::json &out, const QDateTime &value, const Context &context, Error *error)
{
    // DateFormatter::string() would turn an invalid date into a bare "Z", so it is stopped here.
    if (!value.isValid())
        return encodeFail(error, QStringLiteral("Invalid date value."));
    out = context.dates.string(value).toStdString();
    return true;
}

bool write(nlohmann::json &out, const QByteArray &value, const Context &, Error *)
{
    out = value.toBase64().toStdString();
    return true;
}

Error nullRecordError()
{
    return Error(EncodingDomain, 2, QStringLiteral("A record to encode is missing."));
}

} // namespace JsonValue

// --- CodableHelper ---

std::shared_ptr<const DateFormatter> CodableHelper::dateformatter()
{
    // The pointer is copied under the lock, so the caller's formatter stays alive even if another
    // thread replaces the setting right afterwards.
    QMutexLocker lock(&settingsMutex());
    return dateformatterSetting();
}

void CodableHelper::setDateformatter(std::shared_ptr<const DateFormatter> formatter)
{
    QMutexLocker lock(&settingsMutex());
    dateformatterSetting() = std::move(formatter);
}

// None means success. The decoded value does not pass through here: read must store it itself, and
// must fill the error before it answers false, or the caller gets a default one. read is not
// called when parsing fails.
std::optional<Error> CodableHelper::decodeWith(const QByteArray &data,
                                               const std::function<bool(const nlohmann::json &, DecodingError *)> &read)
{
    nlohmann::json json;
    DecodingError error;
    if (!parseJson(std::string_view(data.constData(), size_t(data.size())), json, &error))
        return error.toError();
    if (!read(json, &error))
        return error.toError();
    return std::nullopt;
}

// The result carries either data or an error, not both. Whatever write put into the tree before
// failing is dropped.
EncodeResult CodableHelper::encodeWith(const std::function<bool(nlohmann::json &, Error *)> &write, bool prettyPrint)
{
    nlohmann::json json;
    Error error;
    if (!write(json, &error))
        return {std::nullopt, error};
    return {QByteArray::fromStdString(dumpJson(json, prettyPrint)), std::nullopt};
}

// --- Configuration ---

QString Configuration::dateFormat()
{
    QMutexLocker lock(&settingsMutex());
    return dateFormatSetting();
}

// Stores the text alone; a formatter given to setDateformatter() is left as it is.
void Configuration::setDateFormat(const QString &format)
{
    QMutexLocker lock(&settingsMutex());
    dateFormatSetting() = format;
}

// --- JSONDataEncoding ---

std::optional<QVariantMap> JSONDataEncoding::encodingParameters(const std::optional<QByteArray> &jsonData)
{
    // Empty data counts as no body, so the caller gets none rather than a map with an empty entry.
    if (!jsonData || jsonData->isEmpty())
        return std::nullopt;
    return QVariantMap{{QString::fromLatin1(JSONDataKey), *jsonData}};
}

void JSONDataEncoding::encode(QNetworkRequest &request, QByteArray &body, const std::optional<QVariantMap> &parameters)
{
    if (!parameters)
        return;
    const QVariant data = parameters->value(QString::fromLatin1(JSONDataKey));
    // Parameters that carry an encoding error instead of bytes end here too, leaving request and
    // body untouched.
    if (data.userType() != QMetaType::QByteArray || data.toByteArray().isEmpty())
        return;
    // A content type the caller has already set wins over the default.
    if (!request.hasRawHeader("Content-Type"))
        request.setRawHeader("Content-Type", "application/json");
    body = data.toByteArray();
}

// --- JSONEncodingHelper ---

std::optional<QVariantMap> JSONEncodingHelper::parametersFor(const EncodeResult &result)
{
    // The error travels inside the parameter map, so whoever receives the parameters has to look
    // for this key before sending.
    if (result.error)
        return QVariantMap{{QString::fromLatin1(JSONEncodingErrorKey), QVariant::fromValue(*result.error)}};
    return JSONDataEncoding::encodingParameters(result.data);
}

// A value that cannot be converted is reported on standard output only. The caller gets none, the
// same answer as for an invalid QVariant, while a valid but null one is converted to JSON null and
// goes on.
std::optional<QVariantMap> JSONEncodingHelper::encodingParameters(const QVariant &value)
{
    if (!value.isValid())
        return std::nullopt;
    nlohmann::json json;
    QString problem;
    if (!variantToJson(value, json, problem)) {
        std::printf("%s\n", qPrintable(problem));
        std::fflush(stdout);
        return std::nullopt;
    }
    return JSONDataEncoding::encodingParameters(QByteArray::fromStdString(dumpJson(json, true)));
}
