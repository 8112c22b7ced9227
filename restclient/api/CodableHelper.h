#pragma once

#include "ModelCoding.h"
#include "RequestBuilder.h"

#include <QByteArray>
#include <QDateTime>
#include <QUrl>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <type_traits>

// Reads and writes dates as text: the standard form is "yyyy-MM-dd'T'HH:mm:ss.SSSXXXXX" in UTC with ASCII digits,
// e.g. 2019-03-05T14:07:09.042Z; reading also takes an offset such as +01:00 and needs the three fraction digits.
class DateFormatter {
public:
    virtual ~DateFormatter() = default;
    virtual QString string(const QDateTime &date) const;
    virtual std::optional<QDateTime> date(const QString &text) const;
};

// How one kind of value travels in JSON. Implemented for texts, integers, Booleans, lists of texts and integers,
// URLs (a JSON string), dates (text in the formatter's form), raw bytes (base64 text) and every REST model and
// list of models.
namespace JsonValue {

struct Context {
    const DateFormatter &dates;
};

bool read(const nlohmann::json &json, QString &out, const Context &, DecodingError *error);
bool read(const nlohmann::json &json, qint64 &out, const Context &, DecodingError *error);
bool read(const nlohmann::json &json, bool &out, const Context &, DecodingError *error);
bool read(const nlohmann::json &json, QStringList &out, const Context &, DecodingError *error);
bool read(const nlohmann::json &json, QList<qint64> &out, const Context &, DecodingError *error);
bool read(const nlohmann::json &json, QUrl &out, const Context &, DecodingError *error);
bool read(const nlohmann::json &json, QDateTime &out, const Context &context, DecodingError *error);
bool read(const nlohmann::json &json, QByteArray &out, const Context &, DecodingError *error);

template <typename M>
bool read(const nlohmann::json &json, std::shared_ptr<M> &out, const Context &, DecodingError *error)
{
    out = M::decode(json, error);
    return out != nullptr;
}
template <typename M>
bool read(const nlohmann::json &json, std::vector<std::shared_ptr<M>> &out, const Context &, DecodingError *error)
{
    auto list = M::decodeList(json, error);
    if (!list)
        return false;
    out = std::move(*list);
    return true;
}

bool write(nlohmann::json &out, const QString &value, const Context &, Error *error);
bool write(nlohmann::json &out, qint64 value, const Context &, Error *error);
bool write(nlohmann::json &out, bool value, const Context &, Error *error);
bool write(nlohmann::json &out, const QStringList &value, const Context &, Error *error);
bool write(nlohmann::json &out, const QList<qint64> &value, const Context &, Error *error);
bool write(nlohmann::json &out, const QUrl &value, const Context &, Error *error);
bool write(nlohmann::json &out, const QDateTime &value, const Context &context, Error *error);
bool write(nlohmann::json &out, const QByteArray &value, const Context &, Error *error);

// A missing record cannot be written: the body would silently be null. (Records are written by
// CodableHelper::encode straight from their fields.)
Error nullRecordError();

} // namespace JsonValue

template <typename T>
struct DecodeResult {
    std::optional<T> decodableObj;
    std::optional<Error> error;
};

struct EncodeResult {
    std::optional<QByteArray> data;
    std::optional<Error> error;
};

// The library's JSON coder settings: dates in the standard form, bytes as base64; failures come back as values.
class CodableHelper {
public:
    CodableHelper() = delete;

    // Used instead of the standard formatter for reading dates when set; nothing in the system sets it.
    static std::shared_ptr<const DateFormatter> dateformatter();
    static void setDateformatter(std::shared_ptr<const DateFormatter> formatter);

    template <typename T>
    static DecodeResult<T> decode(const QByteArray &data)
    {
        DecodeResult<T> result;
        T value{};
        const auto formatter = dateformatter();
        const DateFormatter standard;
        const JsonValue::Context context{formatter ? *formatter : standard};
        result.error = decodeWith(
            data, [&](const nlohmann::json &json, DecodingError *error) { return JsonValue::read(json, value, context, error); });
        if (!result.error)
            result.decodableObj = std::move(value);
        return result;
    }

    template <typename T>
    static EncodeResult encode(const T &value, bool prettyPrint = false)
    {
        const DateFormatter standard;
        const JsonValue::Context context{standard};
        return encodeWith([&](nlohmann::json &out, Error *error) { return JsonValue::write(out, value, context, error); },
                          prettyPrint);
    }

    // A record, or a list of records, is written straight from its fields (the same text).
    template <typename M>
    static EncodeResult encode(const std::shared_ptr<M> &value, bool prettyPrint = false)
    {
        if (!value)
            return {std::nullopt, JsonValue::nullRecordError()};
        return {QByteArray::fromStdString(value->encodeText(prettyPrint)), std::nullopt};
    }
    template <typename M>
    static EncodeResult encode(const std::vector<std::shared_ptr<M>> &value, bool prettyPrint = false)
    {
        for (const auto &element : value) {
            if (!element)
                return {std::nullopt, JsonValue::nullRecordError()};
        }
        return {QByteArray::fromStdString(M::encodeListText(value, prettyPrint)), std::nullopt};
    }

private:
    static std::optional<Error> decodeWith(const QByteArray &data,
                                           const std::function<bool(const nlohmann::json &, DecodingError *)> &read);
    static EncodeResult encodeWith(const std::function<bool(nlohmann::json &, Error *)> &write, bool prettyPrint);
};

// The library's public date-format setting. No coding path reads it.
class Configuration {
public:
    Configuration() = delete;
    static QString dateFormat();
    static void setDateFormat(const QString &format);
};

// The key of the body parameter map: the encoded JSON bytes of a request body, never empty.
inline constexpr const char *JSONDataKey = "jsonData";

// Carries an encoded JSON body into a request.
class JSONDataEncoding {
public:
    // None for absent or empty bytes; otherwise {"jsonData": bytes}.
    static std::optional<QVariantMap> encodingParameters(const std::optional<QByteArray> &jsonData);
    // Sets the body from parameters' "jsonData" bytes and "Content-Type: application/json" when the request has
    // no content type. Anything else leaves the request unchanged.
    static void encode(QNetworkRequest &request, QByteArray &body, const std::optional<QVariantMap> &parameters);
};

// An encoding failure as the body parameter map carries it, so that the transport fails the call with the
// encoder's error instead of sending the request without a body.
inline constexpr const char *JSONEncodingErrorKey = "jsonEncodingError";

// Turns an operation's body argument into the body parameter map.
class JSONEncodingHelper {
public:
    // Absent for an absent value; the pretty-printed JSON otherwise; on an encoding failure a map holding only
    // the error under JSONEncodingErrorKey.
    template <typename T>
    static std::optional<QVariantMap> encodingParameters(const std::optional<T> &value)
    {
        if (!value)
            return std::nullopt;
        return parametersFor(CodableHelper::encode(*value, true));
    }
    template <typename T>
    static std::optional<QVariantMap> encodingParameters(const T &value)
    {
        return parametersFor(CodableHelper::encode(value, true));
    }

    // For plain values (maps, lists, texts, numbers, Booleans, null) through the generic serialiser; an error is
    // printed to standard output and gives none.
    static std::optional<QVariantMap> encodingParameters(const QVariant &value);

private:
    static std::optional<QVariantMap> parametersFor(const EncodeResult &result);
};

template <typename T>
ResultType ResultType::of()
{
    if constexpr (std::is_same_v<T, QString>)
        return ResultType{Kind::Text, nullptr};
    else if constexpr (std::is_same_v<T, Void>)
        return ResultType{Kind::Empty, nullptr};
    else if constexpr (std::is_same_v<T, QByteArray>)
        return ResultType{Kind::Bytes, nullptr};
    else {
        Decode decode = [](const QByteArray &data, std::optional<Error> &error) -> std::any {
            auto result = CodableHelper::decode<T>(data);
            if (result.error) {
                error = result.error;
                return {};
            }
            return std::move(*result.decodableObj);
        };
        return ResultType{std::is_same_v<T, QUrl> ? Kind::Url : Kind::Decodable, decode};
    }
}
