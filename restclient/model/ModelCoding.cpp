/*
 * Converts between JSON text and Qt values, reporting bad input as values instead of exceptions.
 * On the way in, parseJson bounds the nesting and parses, and a JsonObjectReader then copies
 * members out with strict type checks, sending the first mismatch to the JsonDecoder it shares
 * with its caller. Callers add path parts from the innermost outwards while they return false, and
 * finish() must run last to put them into the error. On the way out there are two routes:
 * JsonWrite fills a JSON object that dumpJson prints, while JsonTextWriter appends text directly
 * and keeps a stack of open levels to place commas and indentation.
 */
#include "ModelCoding.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

using nlohmann::json;

const QString DecodingError::Domain = QStringLiteral("com.tolvanex.TolvanexAPIClient.DecodingError");

Error DecodingError::toError() const
{
    // A failure of the text or of the top value has no path, so the description then stands alone
    // without a leading colon.
    const QString text = codingPath.isEmpty() ? debugDescription : codingPath + QStringLiteral(": ") + debugDescription;
    // The code is the kind's number, 1 for DataCorrupted up to 4 for TypeMismatch. Reordering the
    // enumeration would change the codes callers see.
    return Error(Domain, int(kind), text, {{QStringLiteral("codingPath"), codingPath}});
}

// --- Text ---------------------------------------------------------------------------------------------------

bool parseJson(std::string_view text, json &out, DecodingError *error, int maxDepth)
{
    // The path is cleared because the caller may pass an error that still holds one from an
    // earlier decode.
    auto fail = [&](const QString &description) {
        if (error) {
            error->kind = DecodingError::Kind::DataCorrupted;
            error->codingPath.clear();
            error->debugDescription = description;
        }
        return false;
    };
    // Outside strings every byte is looked at; a string is passed to its closing quote (one not escaped by an odd
    // run of backslashes) at memchr's pace, as strings hold most of the bytes.
    int depth = 0;
    // This pass only counts brackets and does not match them up. Text with stray or mixed closing
    // brackets can lower the count wrongly, but the parser below rejects such text anyway; for
    // well-formed text the count is exact.
    const char *p = text.data();
    const char *const end = p + text.size();
    while (p < end) {
        const char c = *p++;
        if (c == '"') {
            // Bounds the backward search for backslashes to this string's own bytes.
            const char *const open = p;
            for (;;) {
                const char *quote = static_cast<const char *>(std::memchr(p, '"', size_t(end - p)));
                // An unclosed string ends the scan without an error here; the parser then reports
                // the text as invalid.
                if (!quote) {
                    p = end;
                    break;
                }
                // Counts the backslashes just before the quote. In a\"b the run is one, odd, so
                // the quote is part of the string and the search goes on; in a\\" it is two, an
                // escaped backslash, so the quote closes the string.
                const char *run = quote;
                while (run > open && run[-1] == '\\')
                    --run;
                // Moved on before the test, so that after an escaped quote the next search starts
                // behind it and cannot find it again.
                p = quote + 1;
                if ((quote - run) % 2 == 0)
                    break;
            }
        } else if (c == '[' || c == '{') {
            // With the default limit of 200, the 200th open bracket still passes and the 201st
            // fails. This return leaves out untouched, as nothing has been parsed yet.
            if (++depth > maxDepth)
                return fail(QStringLiteral("The JSON text is nested deeper than %1 levels.").arg(maxDepth));
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    // The last argument turns exceptions off: malformed text yields a discarded value instead of a
    // throw.
    out = json::parse(text.begin(), text.end(), nullptr, false);
    if (out.is_discarded()) {
        // Callers get a plain null rather than the library's discarded marker, which is not a
        // usable JSON value.
        out = nullptr;
        return fail(QStringLiteral("The given data was not valid JSON."));
    }
    return true;
}

std::string dumpJson(const json &value, bool prettyPrint)
{
    return value.dump(prettyPrint ? 2 : -1, ' ', false, json::error_handler_t::replace);
}

// --- JsonDecoder --------------------------------------------------------------------------------------------

void JsonDecoder::fail(DecodingError::Kind kind, const char *key, const QString &description)
{
    // The failure is recorded even when the caller passed no error object, so failed() can be
    // relied on either way.
    m_failed = true;
    // The path starts over at the failing member. A null key means the failing value has no name
    // here, being a list element or a whole value, and the caller adds its position.
    m_reversedPath.clear();
    if (key)
        m_reversedPath.push_back(QString::fromUtf8(key));
    if (m_error) {
        m_error->kind = kind;
        m_error->debugDescription = description;
        m_error->codingPath.clear();
    }
}

void JsonDecoder::failType(const char *key, const char *expected, const json &found)
{
    // The library calls every kind of number just "number", so 12.5 read as an integer gives
    // "Expected to decode a 64-bit whole number but found number instead."
    fail(DecodingError::Kind::TypeMismatch, key,
         QStringLiteral("Expected to decode %1 but found %2 instead.")
             .arg(QLatin1String(expected), QLatin1String(found.type_name())));
}

void JsonDecoder::addPathKey(const char *key)
{
    m_reversedPath.push_back(QString::fromUtf8(key));
}

void JsonDecoder::addPathIndex(size_t index)
{
    m_reversedPath.push_back(QStringLiteral("[%1]").arg(index));
}

void JsonDecoder::finish()
{
    // Until this runs, codingPath stays empty, as fail() cleared it; toError() called earlier
    // would lose the path.
    if (!m_failed || !m_error)
        return;
    QString path;
    // Parts were added innermost first, so they are joined backwards: "id", "[3]", "contacts"
    // becomes contacts[3].id. The dot goes before names only, never before an index or at the
    // start.
    for (auto it = m_reversedPath.rbegin(); it != m_reversedPath.rend(); ++it) {
        if (!path.isEmpty() && !it->startsWith(QLatin1Char('[')))
            path += QLatin1Char('.');
        path += *it;
    }
    m_error->codingPath = path;
}

// --- JsonObjectReader ---------------------------------------------------------------------------------------

static inline QString toQString(const std::string &s)
{
    // Most texts are ASCII, which reads the same as Latin-1 at a fraction of the cost of decoding UTF-8.
    unsigned char bits = 0;
    // A byte of 0x80 or more sets the top bit of the combined value, so one comparison after the
    // loop tells whether any character needs UTF-8 decoding.
    for (const char c : s)
        bits |= static_cast<unsigned char>(c);
    return bits < 0x80 ? QString::fromLatin1(s.data(), int(s.size())) : QString::fromUtf8(s.data(), int(s.size()));
}

static bool toInt64(const json &v, qint64 &out)
{
    // get_ptr<number_integer_t> also answers for unsigned values, so go by the stored type.
    switch (v.type()) {
    case json::value_t::number_integer:
        out = *v.get_ptr<const json::number_integer_t *>();
        return true;
    case json::value_t::number_unsigned: {
        const json::number_unsigned_t u = *v.get_ptr<const json::number_unsigned_t *>();
        // Anything above 9223372036854775807 is refused, as the cast would otherwise turn it into
        // a negative number.
        if (u > json::number_unsigned_t(std::numeric_limits<qint64>::max()))
            return false;
        out = qint64(u);
        return true;
    }
    case json::value_t::number_float: {
        const double d = *v.get_ptr<const json::number_float_t *>();
        // 12.0 is a whole number; 12.5 is not. Whole numbers the parser could not keep as integers only get
        // here beyond 64 bits; above 2^53 a double no longer tells neighbouring integers apart, so refuse it
        // rather than read 9223372036854775809.0 as a different number.
        constexpr double exactLimit = 9007199254740992.0; // 2^53
        // 1e3 is stored as a double and reads as 1000. The limit itself is refused too, because
        // 9007199254740993.0 parses to the same double as 9007199254740992.0.
        if (!std::isfinite(d) || d != std::trunc(d) || d <= -exactLimit || d >= exactLimit)
            return false;
        out = qint64(d);
        return true;
    }
    default:
        return false;
    }
}

JsonObjectReader::JsonObjectReader(JsonDecoder &decoder, const json &value) : m_decoder(decoder)
{
    // Only a pointer is kept, so the JSON value must outlive the reader. For anything but an
    // object it stays null, and value() follows it unchecked: test isObject() before reading
    // members.
    if (value.is_object())
        m_object = &value;
    else
        decoder.failType(nullptr, "an object", value);
}

const json *JsonObjectReader::value(const char *key, bool required)
{
    // A null result alone does not mean failure: for an optional member it only says there is
    // nothing to read. The pointer returned points into the object being read.
    auto it = m_object->find(key);
    if (it == m_object->end()) {
        if (required)
            m_decoder.fail(DecodingError::Kind::KeyNotFound, key,
                           QStringLiteral("No value associated with key \"%1\".").arg(key));
        return nullptr;
    }
    if (it->is_null()) {
        if (required)
            m_decoder.fail(DecodingError::Kind::ValueNotFound, key, QStringLiteral("Expected a value but found null instead."));
        return nullptr;
    }
    return &*it;
}

// Readers of one present, non-null value; each reports its own type mismatch.

static bool readString(JsonDecoder &decoder, const char *key, const json &v, QString &out)
{
    // get_ptr gives null for any other stored type and converts nothing, so a number is not
    // accepted where a text is expected.
    auto s = v.get_ptr<const json::string_t *>();
    if (!s) {
        decoder.failType(key, "a string", v);
        return false;
    }
    out = toQString(*s);
    return true;
}

static bool readInt(JsonDecoder &decoder, const char *key, const json &v, qint64 &out)
{
    if (toInt64(v, out))
        return true;
    decoder.failType(key, "a 64-bit whole number", v);
    return false;
}

static bool readBool(JsonDecoder &decoder, const char *key, const json &v, bool &out)
{
    // Only true and false pass; 0 and 1 are numbers and are refused.
    auto b = v.get_ptr<const json::boolean_t *>();
    if (!b) {
        decoder.failType(key, "a boolean", v);
        return false;
    }
    out = *b;
    return true;
}

static bool readStringList(JsonDecoder &decoder, const char *key, const json &v, bool nullIsEmpty, QStringList &out)
{
    if (!v.is_array()) {
        decoder.failType(key, "an array", v);
        return false;
    }
    // Filled apart from out, so a bad element halfway leaves the caller's list as it was.
    QStringList list;
    list.reserve(int(v.size()));
    for (size_t i = 0; i < v.size(); ++i) {
        const json &e = v[i];
        if (auto s = e.get_ptr<const json::string_t *>()) {
            list.append(toQString(*s));
        } else if (e.is_null() && nullIsEmpty) {
            // The null keeps its place, so later elements do not shift: ["a", null, "b"] still
            // gives three entries.
            list.append(QString());
        } else {
            // The order of these calls matters: fail first, since it resets the path, then the
            // index, then the list's key. A number as the second element of "tags" ends up as
            // tags[1].
            decoder.failType(nullptr, "a string", e);
            decoder.addPathIndex(i);
            decoder.addPathKey(key);
            return false;
        }
    }
    out = std::move(list);
    return true;
}

static bool readIntList(JsonDecoder &decoder, const char *key, const json &v, QList<qint64> &out)
{
    if (!v.is_array()) {
        decoder.failType(key, "an array", v);
        return false;
    }
    QList<qint64> list;
    list.reserve(int(v.size()));
    for (size_t i = 0; i < v.size(); ++i) {
        qint64 n = 0;
        // Elements follow the same rules as single integers: [1, 2.0] reads as 1 and 2, while [1,
        // 2.5] fails at index 1. Null elements are refused.
        if (!toInt64(v[i], n)) {
            decoder.failType(nullptr, "a 64-bit whole number", v[i]);
            decoder.addPathIndex(i);
            decoder.addPathKey(key);
            return false;
        }
        list.append(n);
    }
    out = std::move(list);
    return true;
}

static bool readStringMap(JsonDecoder &decoder, const char *key, const json &v, QMap<QString, QString> &out)
{
    if (!v.is_object()) {
        decoder.failType(key, "an object", v);
        return false;
    }
    QMap<QString, QString> map;
    for (auto it = v.begin(); it != v.end(); ++it) {
        auto s = it->get_ptr<const json::string_t *>();
        if (!s) {
            decoder.failType(nullptr, "a string", *it);
            // The entry's own key goes in before the map's key, so the finished path reads as the
            // map, a dot and the entry.
            decoder.addPathKey(it.key().c_str());
            decoder.addPathKey(key);
            return false;
        }
        map.insert(toQString(it.key()), toQString(*s));
    }
    out = std::move(map);
    return true;
}

// An optional member: absent or null leaves out as it is, anything else must read.
template <typename T, typename Read>
static bool readOptional(const json *v, std::optional<T> &out, Read read)
{
    // Since out is not reset, a caller reusing a model keeps the old value when the member is
    // absent.
    if (!v)
        return true;
    T value{};
    // Reads into a local first, so out is only set once the whole value has been accepted.
    if (!read(*v, value))
        return false;
    out = std::move(value);
    return true;
}

bool JsonObjectReader::requiredString(const char *key, QString &out)
{
    const json *v = value(key, true);
    // When v is null, value() has already reported why; the && also keeps the null from being
    // dereferenced. The other required readers work the same way.
    return v && readString(m_decoder, key, *v, out);
}

bool JsonObjectReader::optionalString(const char *key, std::optional<QString> &out)
{
    return readOptional(value(key, false), out, [&](const json &v, QString &s) { return readString(m_decoder, key, v, s); });
}

bool JsonObjectReader::requiredInt(const char *key, qint64 &out)
{
    const json *v = value(key, true);
    return v && readInt(m_decoder, key, *v, out);
}

bool JsonObjectReader::optionalInt(const char *key, std::optional<qint64> &out)
{
    return readOptional(value(key, false), out, [&](const json &v, qint64 &n) { return readInt(m_decoder, key, v, n); });
}

bool JsonObjectReader::requiredBool(const char *key, bool &out)
{
    const json *v = value(key, true);
    return v && readBool(m_decoder, key, *v, out);
}

bool JsonObjectReader::optionalBool(const char *key, std::optional<bool> &out)
{
    return readOptional(value(key, false), out, [&](const json &v, bool &b) { return readBool(m_decoder, key, v, b); });
}

bool JsonObjectReader::requiredStringList(const char *key, QStringList &out)
{
    const json *v = value(key, true);
    return v && readStringList(m_decoder, key, *v, true, out);
}

bool JsonObjectReader::optionalStringList(const char *key, std::optional<QStringList> &out)
{
    return readOptional(value(key, false), out,
                        [&](const json &v, QStringList &list) { return readStringList(m_decoder, key, v, false, list); });
}

bool JsonObjectReader::requiredIntList(const char *key, QList<qint64> &out)
{
    const json *v = value(key, true);
    return v && readIntList(m_decoder, key, *v, out);
}

bool JsonObjectReader::optionalIntList(const char *key, std::optional<QList<qint64>> &out)
{
    return readOptional(value(key, false), out,
                        [&](const json &v, QList<qint64> &list) { return readIntList(m_decoder, key, v, list); });
}

bool JsonObjectReader::requiredStringMap(const char *key, QMap<QString, QString> &out)
{
    const json *v = value(key, true);
    return v && readStringMap(m_decoder, key, *v, out);
}

bool JsonObjectReader::optionalStringMap(const char *key, std::optional<QMap<QString, QString>> &out)
{
    return readOptional(value(key, false), out,
                        [&](const json &v, QMap<QString, QString> &map) { return readStringMap(m_decoder, key, v, map); });
}

bool JsonObjectReader::expectArray(const char *key, const json &value)
{
    // Only the container is checked. The caller walks the elements and has to add the index and
    // the key itself when one of them fails.
    if (value.is_array())
        return true;
    m_decoder.failType(key, "an array", value);
    return false;
}

// --- JsonWrite ----------------------------------------------------------------------------------------------

static inline std::string toStdString(const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    return std::string(utf8.constData(), size_t(utf8.size()));
}

namespace JsonWrite {

void string(json &object, const char *key, const QString &value)
{
    // emplace keeps an existing member, so writing the same key twice leaves the first value in
    // place. The target must be an object or null; a null one becomes an object.
    object.emplace(key, toStdString(value));
}

void integer(json &object, const char *key, qint64 value)
{
    object.emplace(key, json::number_integer_t(value));
}

void boolean(json &object, const char *key, bool value)
{
    object.emplace(key, value);
}

void stringList(json &object, const char *key, const QStringList &value)
{
    // Created as an array explicitly, because a default JSON value is null: an empty list is thus
    // written as [] and not as null.
    json array = json::array();
    array.get_ref<json::array_t &>().reserve(size_t(value.size()));
    for (const QString &s : value)
        array.push_back(toStdString(s));
    object.emplace(key, std::move(array));
}

void intList(json &object, const char *key, const QList<qint64> &value)
{
    json array = json::array();
    for (qint64 n : value)
        array.push_back(json::number_integer_t(n));
    object.emplace(key, std::move(array));
}

void stringMap(json &object, const char *key, const QMap<QString, QString> &value)
{
    json map = json::object();
    for (auto it = value.begin(); it != value.end(); ++it)
        map.emplace(toStdString(it.key()), toStdString(it.value()));
    object.emplace(key, std::move(map));
}

} // namespace JsonWrite

// --- JsonTextWriter -----------------------------------------------------------------------------------------

struct JsonTextWriter::Level {
    // True until the first member or element is written; it decides both the comma and whether the
    // closing bracket gets its own line.
    bool empty = true;
};

JsonTextWriter::JsonTextWriter(bool prettyPrint) : m_pretty(prettyPrint)
{
    m_levels.reserve(8);
}

// Defined here rather than in the header because destroying the vector of levels needs the
// complete Level type.
JsonTextWriter::~JsonTextWriter() = default;

void JsonTextWriter::newLine(size_t depth)
{
    m_text += '\n';
    m_text.append(2 * depth, ' ');
}

// Before an element of an array or the top value: the separator; after a key nothing.
void JsonTextWriter::startValue()
{
    // The value after a key continues the key's line, whose comma and indentation were already
    // written. The flag is used up at once, or the next list element would lose its comma.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_levels.empty())
        separate();
}

// Before a member or an element: the comma after the one before, and its own line when indented.
void JsonTextWriter::separate()
{
    // Needs an open object or array. For [1,2] the first element finds the level empty and writes
    // no comma; the second finds it used and does.
    Level &level = m_levels.back();
    if (!level.empty)
        m_text += ',';
    level.empty = false;
    if (m_pretty)
        newLine(m_levels.size());
}

void JsonTextWriter::writeKey(std::string_view key)
{
    separate();
    m_text += '"';
    escaped(key);
    m_text += m_pretty ? "\": " : "\":";
}

void JsonTextWriter::beginObject()
{
    // Must come before the new level is pushed: the comma and indentation belong to the
    // surrounding level.
    startValue();
    m_text += '{';
    m_levels.push_back(Level());
}

void JsonTextWriter::endObject()
{
    endLevel('}');
}

void JsonTextWriter::beginArray()
{
    startValue();
    m_text += '[';
    m_levels.push_back(Level());
}

void JsonTextWriter::endArray()
{
    endLevel(']');
}

// Closes the innermost object or array: on a line of its own when indented and not empty.
void JsonTextWriter::endLevel(char bracket)
{
    // Read before the pop removes the level. After it the size is the parent's depth, which lines
    // the closing bracket up with the line that opened it; empty containers stay {} or [].
    const bool empty = m_levels.back().empty;
    m_levels.pop_back();
    if (m_pretty && !empty)
        newLine(m_levels.size());
    m_text += bracket;
}

void JsonTextWriter::key(const char *key)
{
    writeKey(key);
    m_afterKey = true;
}

// As the JSON library writes a string without forcing ASCII: quotes, backslashes and control characters escaped,
// everything else as it is.
void JsonTextWriter::escaped(std::string_view utf8)
{
    static const char hex[] = "0123456789abcdef";
    size_t plain = 0; // start of the run not written yet
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        // Bytes of multi-byte UTF-8 characters are all 0x80 or more, so they pass through as part
        // of the plain run.
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        // Flushes the run before the special character. For a"b this writes a, then the escaped
        // quote, and the b goes out with the final append after the loop.
        m_text.append(utf8.data() + plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"':
            m_text += "\\\"";
            break;
        case '\\':
            m_text += "\\\\";
            break;
        case '\b':
            m_text += "\\b";
            break;
        case '\f':
            m_text += "\\f";
            break;
        case '\n':
            m_text += "\\n";
            break;
        case '\r':
            m_text += "\\r";
            break;
        case '\t':
            m_text += "\\t";
            break;
        default:
            m_text += "\\u00";
            m_text += hex[c >> 4];
            m_text += hex[c & 0xf];
        }
    }
    m_text.append(utf8.data() + plain, utf8.size() - plain);
}

void JsonTextWriter::string(const QString &value)
{
    startValue();
    quoted(value);
}

void JsonTextWriter::quoted(const QString &value)
{
    m_text += '"';
    // Most texts are ASCII: written a character a byte in one pass, without a converted copy; quotes, backslashes
    // and control characters are rare: escaped from the written copy when there are any.
    const QChar *chars = value.constData();
    const size_t size = size_t(value.size());
    const size_t start = m_text.size();
    // Room is made for one byte per character, and the text is written there on the assumption
    // that it is ASCII; the checks below take it back if not.
    m_text.resize(start + size);
    char *out = m_text.data() + start;
    char16_t bits = 0;
    bool special = false;
    for (size_t i = 0; i < size; ++i) {
        const char16_t c = chars[i].unicode();
        bits |= c;
        special |= c < 0x20 || c == '"' || c == '\\';
        out[i] = char(c);
    }
    // Tested before special, because narrowing has already mangled any character above 0xff. Those
    // bytes are dropped and the text is encoded afresh from the original.
    if (bits >= 0x80) {
        m_text.resize(start);
        const QByteArray utf8 = value.toUtf8();
        escaped(std::string_view(utf8.constData(), size_t(utf8.size())));
    } else if (special) {
        // The copy is needed because escaped() appends to m_text, which would overwrite or move
        // the bytes it is still reading.
        const std::string copy(out, size);
        m_text.resize(start);
        escaped(copy);
    }
    m_text += '"';
}

void JsonTextWriter::integer(qint64 value)
{
    startValue();
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room. No terminator is written; result.ptr marks the end.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    m_text.append(digits, result.ptr);
}

void JsonTextWriter::boolean(bool value)
{
    startValue();
    m_text += value ? "true" : "false";
}

void JsonTextWriter::null()
{
    startValue();
    m_text += "null";
}

void JsonTextWriter::stringList(const QStringList &value)
{
    beginArray();
    for (const QString &s : value)
        string(s);
    endArray();
}

void JsonTextWriter::intList(const QList<qint64> &value)
{
    beginArray();
    for (qint64 n : value)
        integer(n);
    endArray();
}

void JsonTextWriter::stringMap(const QMap<QString, QString> &value)
{
    // Writes a key and its value in one go, calling separate() itself, so it neither sets nor
    // needs the after-key flag.
    const auto member = [this](const QString &key, const QString &text) {
        separate();
        quoted(key);
        m_text += m_pretty ? ": " : ":";
        quoted(text);
    };
    beginObject();
    // The keys in byte order of their UTF-8 form, as a JSON object keeps them. A QMap sorts by UTF-16 units, which is
    // the same order unless a key holds a character beyond the basic plane: only then are they sorted again.
    const bool beyondBasicPlane = std::any_of(value.keyBegin(), value.keyEnd(), [](const QString &key) {
        return std::any_of(key.begin(), key.end(), [](QChar c) { return c.isSurrogate(); });
    });
    if (!beyondBasicPlane) {
        for (auto it = value.begin(); it != value.end(); ++it)
            member(it.key(), it.value());
    } else {
        // U+1F600 starts with the unit 0xD83D and so sorts before U+FF5E in the QMap, but its
        // UTF-8 starts with F0, after EF, so here it comes second. The iterators stay valid
        // because value is not changed.
        std::vector<std::pair<std::string, QMap<QString, QString>::const_iterator>> members;
        members.reserve(size_t(value.size()));
        for (auto it = value.begin(); it != value.end(); ++it)
            members.emplace_back(toStdString(it.key()), it);
        std::sort(members.begin(), members.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &entry : members)
            member(entry.second.key(), entry.second.value());
    }
    endObject();
}
