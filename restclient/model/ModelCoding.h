#pragma once

#include "Error.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>
#include <vector>

// What every REST model shares: the decoding error, the open string enumeration, the members a model does
// not know, and the JSON reading helpers its generated code calls. Models live on the caller's thread; nothing
// here locks. No function here throws: failures come back as values.

// Why a JSON value could not be decoded into a model. `codingPath` names the member, e.g. "contacts[3].id".
struct DecodingError {
    enum class Kind {
        DataCorrupted = 1, // not JSON, or nested too deep
        KeyNotFound,       // a required member is missing
        ValueNotFound,     // a required member is null
        TypeMismatch,      // a member holds a value of another JSON type, or a number out of range
    };
    static const QString Domain;

    Kind kind = Kind::DataCorrupted;
    QString codingPath;
    QString debugDescription;

    // Domain, the kind as code, and "path: description".
    Error toError() const;
};

// An open string enumeration: any text is a value, the known ones are named constants of the subclass.
// Subclasses compare among themselves only (each declares its own operator==).
class OpenStringEnum {
public:
    explicit OpenStringEnum(QString rawValue) : m_rawValue(std::move(rawValue)) {}
    const QString &rawValue() const { return m_rawValue; }
    const QString &description() const { return m_rawValue; }
    const QString &debugDescription() const { return m_rawValue; }

private:
    QString m_rawValue;
};

// Parses JSON text without exceptions. Fails with DataCorrupted on malformed text or on nesting deeper than
// maxDepth (recursive copies and dumps of deeper values could exhaust the stack).
bool parseJson(std::string_view text, nlohmann::json &out, DecodingError *error = nullptr, int maxDepth = 200);
// Compact JSON text; invalid UTF-8 (which only code could have put there) is replaced, never thrown on.
std::string dumpJson(const nlohmann::json &value, bool prettyPrint = false);

// --- Used by the generated model code -----------------------------------------------------------------------

// Collects the error of one decode while the generated code unwinds.
class JsonDecoder {
public:
    explicit JsonDecoder(DecodingError *error) : m_error(error) {}
    bool failed() const { return m_failed; }

    void fail(DecodingError::Kind kind, const char *key, const QString &description);
    void failType(const char *key, const char *expected, const nlohmann::json &found);
    // Called while unwinding out of a nested value: prepends the member or the list position to the path.
    void addPathKey(const char *key);
    void addPathIndex(size_t index);
    // Writes the collected path into the caller's error.
    void finish();

private:
    DecodingError *m_error;
    bool m_failed = false;
    std::vector<QString> m_reversedPath;
};

// Reads the members of one JSON object for one model by their keys; members under other keys are ignored.
class JsonObjectReader {
public:
    JsonObjectReader(JsonDecoder &decoder, const nlohmann::json &value);
    // False (with the error set) when the value was not a JSON object.
    bool isObject() const { return m_object != nullptr; }
    JsonDecoder &decoder() { return m_decoder; }

    // The member under key when present and not null; nullptr otherwise. A missing or null required member
    // fails the decoding (check decoder().failed()).
    const nlohmann::json *value(const char *key, bool required);

    bool requiredString(const char *key, QString &out);
    bool optionalString(const char *key, std::optional<QString> &out);
    bool requiredInt(const char *key, qint64 &out);
    bool optionalInt(const char *key, std::optional<qint64> &out);
    bool requiredBool(const char *key, bool &out);
    bool optionalBool(const char *key, std::optional<bool> &out);
    // A required list of texts reads null elements as empty texts; an optional one refuses them.
    bool requiredStringList(const char *key, QStringList &out);
    bool optionalStringList(const char *key, std::optional<QStringList> &out);
    bool requiredIntList(const char *key, QList<qint64> &out);
    bool optionalIntList(const char *key, std::optional<QList<qint64>> &out);
    bool requiredStringMap(const char *key, QMap<QString, QString> &out);
    bool optionalStringMap(const char *key, std::optional<QMap<QString, QString>> &out);
    // Checks that a present member is an array, for a list of models.
    bool expectArray(const char *key, const nlohmann::json &value);

private:
    JsonDecoder &m_decoder;
    const nlohmann::json *m_object = nullptr;
};

// Writes a model's JSON text straight from its fields, without building the JSON value first: the same text as
// dumpJson() of encode(), compact or indented by two spaces. An object's members come in the byte order of their
// keys, as in the objects encode() builds; the generated code names its fields in that order.
class JsonTextWriter {
public:
    explicit JsonTextWriter(bool prettyPrint = false);
    ~JsonTextWriter();

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The next member's key; its value follows with one of the value writers.
    void key(const char *key);

    void string(const QString &value);
    void integer(qint64 value);
    void boolean(bool value);
    void null();
    void stringList(const QStringList &value);
    void intList(const QList<qint64> &value);
    void stringMap(const QMap<QString, QString> &value);

    std::string take() { return std::move(m_text); }

private:
    struct Level;
    void startValue();
    void separate();
    void endLevel(char bracket);
    void newLine(size_t depth);
    void writeKey(std::string_view key);
    void escaped(std::string_view utf8);
    // A text in quotes, escaped.
    void quoted(const QString &value);

    std::string m_text;
    std::vector<Level> m_levels;
    bool m_pretty;
    bool m_afterKey = false;
};

// Encoding helpers for the generated code.
namespace JsonWrite {
void string(nlohmann::json &object, const char *key, const QString &value);
void integer(nlohmann::json &object, const char *key, qint64 value);
void boolean(nlohmann::json &object, const char *key, bool value);
void stringList(nlohmann::json &object, const char *key, const QStringList &value);
void intList(nlohmann::json &object, const char *key, const QList<qint64> &value);
void stringMap(nlohmann::json &object, const char *key, const QMap<QString, QString> &value);
} // namespace JsonWrite
