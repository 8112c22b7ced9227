/*
 * Classifies, filters and converts text by Unicode code point for the number normaliser. One
 * walker decodes surrogate pairs and hands over each character with its position and length; the
 * filter uses these to copy the original units, and the integer reader stops the walk by returning
 * false.
 */
#include "TVXNumberNormaliserStrings.h"

#include <QChar>
#include <limits>

namespace {

// Calls f(codePoint, index, length) for each character of s.
template <typename F>
void forEachCodePoint(QStringView s, F f)
{
    const qsizetype size = s.size();
    for (qsizetype i = 0; i < size;) {
        const QChar c = s[i];
        // A surrogate without its partner is passed on alone as its own value.
        if (c.isHighSurrogate() && i + 1 < size && s[i + 1].isLowSurrogate()) {
            if (!f(QChar::surrogateToUcs4(c, s[i + 1]), i, 2))
                return;
            i += 2;
        } else {
            if (!f(char32_t(c.unicode()), i, 1))
                return;
            ++i;
        }
    }
}

} // namespace

bool tvx_isDecimalDigit(char32_t c)
{
    if (c < 0x80)
        return c >= '0' && c <= '9';
    return QChar::isDigit(uint(c));
}

bool tvx_isWhitespace(char32_t c)
{
    return QChar::isSpace(uint(c));
}

QString tvx_stringByRemovingCharactersInSet(const QString &s, TVXCharacterSet set)
{
    QString result;
    bool removed = false;
    forEachCodePoint(s, [&](char32_t c, qsizetype index, qsizetype length) {
        if (set(c)) {
            // Copying starts at the first removed character. A string that loses nothing is
            // returned as it is, without a new buffer.
            if (!removed) {
                removed = true;
                result.reserve(s.size());
                result.append(s.constData(), int(index));
            }
        } else if (removed) {
            result.append(s.constData() + index, int(length));
        }
        return true;
    });
    return removed ? result : s;
}

QString tvx_stringByRemovingWhitespace(const QString &s)
{
    return tvx_stringByRemovingCharactersInSet(s, tvx_isWhitespace);
}

qint64 tvx_integerValue(QStringView s)
{
    constexpr quint64 max = quint64(std::numeric_limits<qint64>::max());
    enum { Space, Sign, Digits } state = Space;
    bool negative = false;
    quint64 magnitude = 0;
    // The most negative value is one further from zero than the most positive.
    quint64 limit = max;
    forEachCodePoint(s, [&](char32_t c, qsizetype, qsizetype) {
        if (state == Space && tvx_isWhitespace(c))
            return true;
        // Only one sign is accepted, and a space after it ends the number, so "- 5" gives 0.
        if (state == Space && (c == '+' || c == '-')) {
            negative = c == '-';
            limit = negative ? max + 1 : max;
            state = Sign;
            return true;
        }
        if (!tvx_isDecimalDigit(c))
            return false;
        state = Digits;
        const quint64 digit = quint64(QChar::digitValue(uint(c)));
        // Tests before multiplying, so the product cannot overflow. Once at the limit, the value
        // stays there for all further digits.
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
        return true;
    });
    if (!negative)
        return qint64(magnitude);
    // The magnitude of the minimum does not fit into qint64, so it cannot be converted and
    // negated.
    return magnitude > max ? std::numeric_limits<qint64>::min() : -qint64(magnitude);
}
