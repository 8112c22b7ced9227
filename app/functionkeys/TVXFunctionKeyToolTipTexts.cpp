/*
 * Turns loosely typed server records into tool-tip text in two stages. First the list functions
 * check the input and build plain text, one line per record with a tab between the columns; then
 * listHTML splits that text at the same newlines and tabs and escapes it for display. The newline
 * and tab are thus the contract between the stages. Values are read through type-checked getters,
 * so a missing value and one of the wrong type are treated alike. Nothing here keeps state.
 */
#include "TVXFunctionKeyToolTipTexts.h"

#include "YXPConstants.h"

#include <QCoreApplication>
#include <QStringList>

namespace TVXFunctionKeyToolTipTexts {

namespace {

QString tr(const char *text)
{
    // The context must match the one the translations are filed under; with another context the
    // lookup falls back to the source text.
    return QCoreApplication::translate("TVXFunctionKeyCollectionViewItem", text);
}

// The records of a list whose every element is a record; none otherwise.
std::optional<QList<QVariantMap>> records(const std::optional<QVariantList> &list)
{
    if (!list)
        return std::nullopt;
    QList<QVariantMap> out;
    for (const QVariant &v : *list) {
        // One element that is not a map rejects the whole list, so callers get no text instead of
        // a partial one.
        if (v.userType() != QMetaType::QVariantMap)
            return std::nullopt;
        out.append(v.toMap());
    }
    return out;
}

std::optional<QString> stringOf(const QVariantMap &record, const QString &key)
{
    // An absent key gives an invalid QVariant, which fails the type check too; an empty string
    // passes as a value.
    const QVariant v = record.value(key);
    if (v.userType() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<qint64> integerOf(const QVariantMap &record, const QString &key)
{
    const QVariant v = record.value(key);
    switch (v.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return v.toLongLong();
    default:
        return std::nullopt;
    }
}

// failure: the line under "Error" that says what could not be loaded (a failed fetch leaves an empty list).
std::optional<QString> list(const std::optional<QVariantList> &input, QString (*line)(const QVariantMap &),
                            const QString &failure)
{
    const auto entries = records(input);
    if (!entries)
        return std::nullopt;
    if (entries->isEmpty())
        return tr("Error") + QLatin1Char('\n') + failure;
    QStringList lines;
    for (const QVariantMap &entry : *entries)
        lines.append(line(entry));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QString redirectDestination(const QVariantMap &setting, const QString &missingNumber)
{
    const auto destination = stringOf(setting, YXPRedirectSettingKeyDestination);
    if (stringOf(setting, YXPRedirectSettingKeyDestinationType) == YXPRedirectSettingDestinationTypePhoneNumber)
        return destination.value_or(missingNumber);
    const QVariant mailboxes = setting.value(YXPRedirectSettingKeyMailboxes);
    if (destination && mailboxes.userType() == QMetaType::QVariantList)
        for (const QVariant &m : mailboxes.toList()) {
            const QVariantMap mailbox = m.toMap();
            // The destination is compared as a mailbox ID. It is known to be set here, so a
            // mailbox without an ID cannot match.
            if (stringOf(mailbox, YXPMailboxKeyID) != destination)
                continue;
            if (const auto name = stringOf(mailbox, YXPMailboxKeyName))
                return *name;
            // The first mailbox with the ID decides; if it has no name, the generic word below is
            // used.
            break;
        }
    return tr("Mailbox");
}

QString redirectLine(const QVariantMap &setting)
{
    const auto called = stringOf(setting, YXPRedirectSettingKeyCalledNumber);
    if (!called)
        return {};
    return *called + QStringLiteral("\t\u2794 ") + redirectDestination(setting, QStringLiteral("???"));
}

QString callLine(const QVariantMap &call)
{
    const auto duration = integerOf(call, YXPCallInfoKeyDuration);
    if (!duration)
        return {};
    // The party falls back from description to number to "Unknown", and an empty string counts as
    // missing at both steps.
    QString party = stringOf(call, YXPCallInfoKeyDescription).value_or(QString());
    if (party.isEmpty())
        party = stringOf(call, YXPCallInfoKeyNumber).value_or(QString());
    if (party.isEmpty())
        party = tr("Unknown");
    // Minutes are not folded into hours: 125 seconds give "2:05" and 3725 give "62:05". The three
    // strings go into one arg call, so a "%2" inside the party's text is not taken for a
    // placeholder.
    return QStringLiteral("%1\t%2:%3")
        .arg(party, QString::number(*duration / 60), QString::number(*duration % 60).rightJustified(2, QLatin1Char('0')));
}

std::optional<QString> redirectSettings(const std::optional<QVariantList> &settings)
{
    return list(settings, &redirectLine,
                tr("Could not load the key's call diversions from the telephone server. Point at the key again to retry."));
}

std::optional<QString> callInfo(const std::optional<QVariantList> &calls)
{
    return list(calls, &callLine,
                tr("Could not load the key's calls from the telephone server. Point at the key again to retry."));
}

std::optional<Caller> callGrabbing(const std::optional<QVariantList> &calls)
{
    if (!calls || calls->isEmpty())
        return std::nullopt;
    // An element that is no map converts to an empty one, which then fails the check for
    // description and number.
    const QVariantMap first = calls->first().toMap();
    const auto description = stringOf(first, YXPCallInfoKeyDescription);
    const auto number = stringOf(first, YXPCallInfoKeyNumber);
    if (!description || !number)
        return std::nullopt;
    return Caller{*description, *number};
}

QString listHTML(const QString &text, int tabStop)
{
    QStringList lines;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        // Only the first tab splits the line; later ones stay in the second column's text.
        const int tab = line.indexOf(QLatin1Char('\t'));
        if (tab < 0) {
            lines.append(line.toHtmlEscaped());
            continue;
        }
        // The number is filled in first and both texts together afterwards, so percent signs in
        // server text are not substituted.
        lines.append(
            QStringLiteral("<table cellspacing=\"0\" cellpadding=\"0\"><tr><td width=\"%1\">%2</td><td>%3</td></tr></table>")
                .arg(tabStop)
                .arg(line.left(tab).toHtmlEscaped(), line.mid(tab + 1).toHtmlEscaped()));
    }
    return lines.join(QLatin1Char('\n'));
}

QString callerHTML(const Caller &caller)
{
    if (caller.description.isEmpty())
        return caller.number.toHtmlEscaped();
    return QStringLiteral("<b>%1</b>\n%2").arg(caller.description.toHtmlEscaped(), caller.number.toHtmlEscaped());
}

} // namespace TVXFunctionKeyToolTipTexts
