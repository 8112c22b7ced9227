#pragma once

#include "TVXDesktopOpener.h"

#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <functional>

class Settings;

// Crash reports: a fatal signal writes the stack of the crashing thread into a report file; at the next
// launch the pending reports are offered to the user and, when they agree, put into an e-mail that their mail
// application composes. Nothing is sent without the user. A report holds no memory contents, so no password
// or token can reach it.
namespace CrashReporter {

// Where reports wait for the next launch.
QString reportsFolder();
QStringList pendingReports();

// Reports are left on disk between two runs: at most MaximumReports of them are read (the newest; paths come
// oldest first), each cut to its first MaximumReportBytes, so what the e-mail carries stays small.
inline constexpr int MaximumReports = 4;
inline constexpr qint64 MaximumReportBytes = 8 * 1024;
// The reports of the files at paths, as their bytes; unreadable ones are left out.
QVariantList readReports(const QStringList &paths);

// The fatal-signal handlers alone: a crash writes reportFile. The main thread's handler runs on an alternate
// stack, so a stack overflow still leaves its report.
void installHandlers(const QString &reportFile);

// Answers the index of the chosen button (0 "Send", 1 "Don't Send"), or -1 when the question was not answered
// (the reports then wait for the next launch).
using Question = std::function<int(const QString &title, const QString &text, const QStringList &buttons)>;
// Opens a mailto: URL; failed() when no mail application took it.
using URLOpener = TVXDesktopOpener::Opener;

// Installs the fatal-signal handlers for this launch's report, then offers the pending reports (and removes them).
void install(Settings *settings, const Question &question, const URLOpener &open = {});

} // namespace CrashReporter

// The e-mail sink: turns reports into a mailto: URL and opens it.
class TVXCrashReportSinkEmail {
public:
    TVXCrashReportSinkEmail(QStringList recipients, QString subject, QString message)
        : m_recipients(std::move(recipients)), m_subject(std::move(subject)), m_message(std::move(message))
    {
    }

    // "mailto:" + recipients joined by "," + "?" + subject and body; each report (a string, or UTF-8 data)
    // follows the message, separated by a line of 77 equals signs; anything else is left out.
    QUrl mailtoURL(const QVariantList &reports) const;
    // Opens the URL; failed() when it was not opened.
    void filterReports(const QVariantList &reports, const CrashReporter::URLOpener &open, std::function<void()> failed) const;

private:
    QStringList m_recipients;
    QString m_subject;
    QString m_message;
};
