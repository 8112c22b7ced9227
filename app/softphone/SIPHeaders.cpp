#include "SIPHeaders.h"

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
    for (; i < callInfoValue.size() && callInfoValue[i].isDigit() && callInfoValue[i].unicode() < 128; ++i, ++digits)
        value = std::min<qint64>(value * 10 + (callInfoValue[i].unicode() - '0'), 1'000'000'000);
    if (digits == 0)
        return std::nullopt;
    return int(negative ? -value : value);
}

QString viaHost(const QString &viaValue)
{
    // "SIP/2.0/TLS host:port;params" — the sent-by follows the first blank.
    QString sentBy = viaValue.section(QLatin1Char(','), 0, 0).trimmed();
    const int blank = sentBy.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return {};
    sentBy = sentBy.mid(blank + 1).trimmed();
    sentBy = sentBy.section(QLatin1Char(';'), 0, 0).trimmed();
    if (sentBy.startsWith(QLatin1Char('['))) {
        const int close = sentBy.indexOf(QLatin1Char(']'));
        return close > 0 ? sentBy.mid(1, close - 1).toLower() : QString();
    }
    return sentBy.section(QLatin1Char(':'), 0, 0).toLower();
}

} // namespace SIPHeaders
