#pragma once

#include <QString>
#include <QStringView>

// String helpers of the number normaliser. Characters are Unicode code points: a surrogate pair counts
// as one character, so digits outside the Basic Multilingual Plane are digits too.

// A character set, as a membership test.
using TVXCharacterSet = bool (*)(char32_t c);

// Unicode general category Nd.
bool tvx_isDecimalDigit(char32_t c);
// Unicode whitespace and newline characters.
bool tvx_isWhitespace(char32_t c);

// s with every character of set removed, wherever it stands.
QString tvx_stringByRemovingCharactersInSet(const QString &s, TVXCharacterSet set);
// s with every whitespace and newline character removed.
QString tvx_stringByRemovingWhitespace(const QString &s);

// The integer value of s: leading whitespace skipped, an optional sign, then the leading decimal digits up
// to the first other character. 0 without digits; saturates at the 64-bit signed limits.
qint64 tvx_integerValue(QStringView s);
