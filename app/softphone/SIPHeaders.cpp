/*
 * Pulls single values out of raw SIP header text by plain string scanning; both functions keep no
 * state and report unreadable input as an absent or empty result.
 */
#include "SIPHeaders.h"

#include <QStringList>

namespace SIPHeaders {

std::optional<int> answerAfter(const QString &callInfoValue)
{
    const int name = callInfoValue.indexOf(QLatin1String("answer-after"), 0, Qt::CaseInsensitive);
    if (name < 0)
        return std::nullopt;
    const int equals = callInfoValue.indexOf(QLatin1Char('='), name);
    if (equals < 0)
        return std::nullopt;
    int i = equals + 1;
    while (i < callInfoValue.size() && (callInfoValue[i] == QLatin1Char(' ') || callInfoValue[i] == QLatin1Char('\t')))
        ++i;
    bool negative = false;
    if (i < callInfoValue.size() && (callInfoValue[i] == QLatin1Char('+') || callInfoValue[i] == QLatin1Char('-'))) {
        negative = callInfoValue[i] == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    int digits = 0;
    // The clamp at each digit keeps a number of any length inside int: 99999999999 ends as
    // 1000000000. The ASCII test is needed because isDigit() also accepts digits of other scripts,
    // for which subtracting '0' gives a wrong value.
    for (; i < callInfoValue.size() && callInfoValue[i].isDigit() && callInfoValue[i].unicode() < 128; ++i, ++digits)
        value = std::min<qint64>(value * 10 + (callInfoValue[i].unicode() - '0'), 1'000'000'000);
    if (digits == 0)
        return std::nullopt;
    return int(negative ? -value : value);
}

QString viaHost(const QString &viaValue)
{
    // "SIP/2.0/TLS host:port;params" — the sent-by follows the protocol; blanks may stand around '/' and ':'.
    QString via = viaValue.section(QLatin1Char(','), 0, 0).section(QLatin1Char(';'), 0, 0).simplified();
    // "SIP / 2.0 / TLS host : 5061" becomes "SIP/2.0/TLS host:5061" here, so that the split at
    // blanks yields exactly two parts.
    for (const char *separator : {"/", ":"}) {
        via.replace(QLatin1Char(' ') + QLatin1String(separator), QLatin1String(separator));
        via.replace(QLatin1String(separator) + QLatin1Char(' '), QLatin1String(separator));
    }
    const QStringList parts = via.split(QLatin1Char(' '));
    if (parts.size() != 2)
        return {};
    const QString sentBy = parts[1];
    // An IPv6 address has colons of its own, so the brackets mark its end: "[2001:DB8::1]:5061"
    // gives "2001:db8::1".
    if (sentBy.startsWith(QLatin1Char('['))) {
        const int close = sentBy.indexOf(QLatin1Char(']'));
        return close > 0 ? sentBy.mid(1, close - 1).toLower() : QString();
    }
    return sentBy.section(QLatin1Char(':'), 0, 0).toLower();
}

} // namespace SIPHeaders
