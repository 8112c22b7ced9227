#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QVariant>
#include <cstdio>
#include <cstdlib>

// Stops a fuzz run with a message when an invariant of the target does not hold (libFuzzer and the smoke run
// both report the abort with the input).
inline void fuzzCheck(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz fault: %s\n", what);
        std::abort();
    }
}

// A value as bytes, for comparing two reads: QVariant's == says NaN differs from itself.
inline QByteArray fuzzBytes(const QVariant &value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << value;
    return bytes;
}
