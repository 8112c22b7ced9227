#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

// One name=value item of a URL query.
struct URLQueryItem {
    QString name;
    QString value;
    bool operator==(const URLQueryItem &other) const { return name == other.name && value == other.value; }
};

// Turns operation arguments into query items and header values. Values are QVariants; an invalid QVariant (and only
// that) is an absent optional. Textual forms: integers in decimal, texts unchanged, Booleans "true"/"false", lists the
// texts of their present elements joined by ",".
class APIHelper {
public:
    APIHelper() = delete;

    // The present entries, or none when none is left.
    static std::optional<QVariantMap> rejectNil(const QVariantMap &source);
    // The present entries in their textual form; may be empty.
    static QMap<QString, QString> rejectNilHeaders(const QVariantMap &source);
    // Booleans become "true"/"false"; everything else stays.
    static std::optional<QVariantMap> convertBoolToString(const std::optional<QVariantMap> &source);
    // One item per present value, in the map's order; none (not an empty list) when no item results.
    static std::optional<QList<URLQueryItem>> mapValuesToQueryItems(const QVariantMap &source);

    // The textual form of one value.
    static QString text(const QVariant &value);
    // Query items percent-encoded and joined with "&".
    static QString queryString(const QList<URLQueryItem> &items);
};
