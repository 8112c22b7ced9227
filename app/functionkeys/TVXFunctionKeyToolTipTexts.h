#pragma once

#include <QString>
#include <QVariant>
#include <optional>

// The three tool-tip texts of a busy-lamp tile, from what the server told about the watched user. The list texts
// are plain text: one line per entry joined by "\n", the columns split by one tab (a stop at 80 points for
// redirects, 120 for calls); "Error" for an empty list (a failed fetch); none before anything was fetched or for
// data that is no list of records.
namespace TVXFunctionKeyToolTipTexts {

inline constexpr int RedirectTabStop = 80;
inline constexpr int CallInfoTabStop = 120;

std::optional<QString> redirectSettings(const std::optional<QVariantList> &settings);
std::optional<QString> callInfo(const std::optional<QVariantList> &callInfo);
// One line of each list; empty when the record lacks its key value.
QString redirectLine(const QVariantMap &setting);
QString callLine(const QVariantMap &call);
// Where a redirect goes: its number (missingNumber when it has none), or the name of its mailbox ("Mailbox" when the
// setting's mailboxes do not name it).
QString redirectDestination(const QVariantMap &setting, const QString &missingNumber);

// The caller of a ringing key: the first call's description (drawn bold, empty when none) and number.
struct Caller {
    QString description;
    QString number;
};
std::optional<Caller> callGrabbing(const std::optional<QVariantList> &callInfo);

// The tool tip's rich-text content: list lines with their tab as a column at the stop, server text escaped.
QString listHTML(const QString &text, int tabStop);
QString callerHTML(const Caller &caller);

} // namespace TVXFunctionKeyToolTipTexts
