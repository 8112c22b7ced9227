/*
 * Spans two runs of the program. In the first, a signal handler writes a backtrace to a path fixed
 * at startup; in the next, install() finds the file left behind, asks the user and hands the text
 * to the e-mail sink. The handlers go in before the question, so a crash while it is open is
 * reported too. This run's own file is not among the pending ones, because only the handler
 * creates it.
 */
#include "CrashReporter.h"

#include "Log.h"
#include "LogSite.h"
#include "Paths.h"
#include "Settings.h"
#include "SettingsKeys.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Prepared before any crash: the handler may only make async-signal-safe calls.
char reportPath[4096];

// Uses the plain system call, since stdio buffers and Qt strings are off limits in a signal
// handler. A short or failed write is ignored: the process is ending anyway.
void writeText(int fd, const char *text)
{
    [[maybe_unused]] const auto written = ::write(fd, text, std::strlen(text));
}

// strsignal() may allocate or take locale locks, which can deadlock inside a signal handler.
const char *signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV (segmentation fault)";
    case SIGBUS:
        return "SIGBUS (bus error)";
    case SIGFPE:
        return "SIGFPE (arithmetic exception)";
    case SIGILL:
        return "SIGILL (illegal instruction)";
    case SIGABRT:
        return "SIGABRT (aborted)";
    default:
        return "unknown";
    }
}

void onFatalSignal(int signal)
{
    // Readable by the user alone. If the file can't be opened, the report is skipped and the
    // signal is still raised again below.
    const int fd = ::open(reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        writeText(fd, "Tolvanex crashed with signal ");
        writeText(fd, signalName(signal));
        writeText(fd, "\n\nBacktrace of the crashing thread:\n");
        void *frames[128];
        // Writes the symbols straight to the descriptor, whereas backtrace_symbols() would
        // allocate memory, which can deadlock after a crash inside the allocator. Stacks deeper
        // than 128 frames are cut.
        backtrace_symbols_fd(frames, backtrace(frames, 128), fd);
        ::close(fd);
    }
    // The handler was reset on entry (SA_RESETHAND): the signal, raised again, ends the process as it would have.
    std::raise(signal);
}

// A thread whose stack overflowed has no room left for a handler: the main thread's handler runs on this one.
alignas(16) char alternateStack[128 * 1024];

} // namespace

namespace CrashReporter {

QString reportsFolder()
{
    const QString folder = Paths::stateDir() + QStringLiteral("/crashes");
    QDir().mkpath(folder);
    return folder;
}

QStringList pendingReports()
{
    QStringList paths;
    const QDir dir(reportsFolder());
    // Sorting by time puts the newest first and Reversed turns that round; readReports() relies on
    // the oldest coming first.
    for (const QString &name : dir.entryList({QStringLiteral("*.crash")}, QDir::Files, QDir::Time | QDir::Reversed))
        paths.append(dir.filePath(name));
    return paths;
}

QVariantList readReports(const QStringList &paths)
{
    QVariantList reports;
    // Takes the tail of the list: with 6 paths it starts at index 2 and reads the last 4; with 3
    // paths the maximum with 0 makes it start at the beginning.
    for (const QString &report : paths.mid(std::max(0, int(paths.size()) - MaximumReports))) {
        QFile file(report);
        if (file.open(QIODevice::ReadOnly))
            reports.append(file.read(MaximumReportBytes));
    }
    return reports;
}

void installHandlers(const QString &reportFile)
{
    // The path is stored as plain bytes because the handler can't convert a QString. qstrncpy()
    // cuts a path that is too long and still ends it with a null.
    qstrncpy(reportPath, QFile::encodeName(reportFile).constData(), sizeof reportPath);
    // Back traces are loaded now, not in the handler.
    void *frame;
    // The first call may load a library and allocate, which the handler must not do; the frame
    // itself is not used.
    backtrace(&frame, 1);
    // An alternate stack belongs to the thread that sets it, so this has to run on the main
    // thread.
    stack_t stack = {};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    if (::sigaltstack(&stack, nullptr) != 0)
        TVX_LOG_WARNING("No alternate signal stack: a stack overflow will leave no crash report.");
    struct sigaction action = {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    // SA_ONSTACK is what makes the handler use the alternate stack. SA_RESETHAND restores the
    // default action on entry, so a second fault of the same kind inside the handler ends the
    // process instead of entering it again.
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        ::sigaction(signal, &action, nullptr);
}

void install(Settings *settings, const Question &question, const URLOpener &open)
{
    // The process id keeps apart two runs started within the same second. The ending must match
    // the filter in pendingReports().
    installHandlers(reportsFolder() + QStringLiteral("/%1-%2.crash")
                                          .arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")))
                                          .arg(QCoreApplication::applicationPid()));

    const QStringList pending = pendingReports();
    if (pending.isEmpty())
        return;
    const QString recipient = settings->stringForKey(SettingsKeys::CrashReporterRecipientAddress);
    const QString subject = QCoreApplication::translate("CrashReporter", "Tolvanex BQC Client for Linux Crash Report");
    const QString message =
        QCoreApplication::translate("CrashReporter", "Provide any steps necessary to reproduce the problem:") +
        QStringLiteral("\n\n\n");
    const int answer = question(
        QCoreApplication::translate("CrashReporter", "Tolvanex BQC Client for Linux quit unexpectedly."),
        QCoreApplication::translate("CrashReporter", "Click “Send” to submit the report to Tolvanex."),
        {QCoreApplication::translate("CrashReporter", "Send"), QCoreApplication::translate("CrashReporter", "Don’t Send")});
    if (answer < 0)
        return; // not answered (the program is quitting): offered again at the next launch
    if (answer == 0) {
        // Read into memory here, because the files are removed below, possibly before the opener
        // has finished.
        const QVariantList reports = readReports(pending);
        const URLOpener opener = open ? open : [](const QUrl &url, std::function<void()> failed) {
            TVXDesktopOpener::open(url, QCoreApplication::instance(), std::move(failed));
        };
        // The desktop's opener may tell only after this launch has gone on.
        TVXCrashReportSinkEmail({recipient}, subject, message).filterReports(reports, opener, [question, site = TVX_LOG_SITE] {
            // May run after install() has returned, which is why question is captured as a copy
            // and not through the reference parameter.
            site.logError("Error sending crash reports: {}", QStringLiteral("no mail application"));
            question(
                QCoreApplication::translate("CrashReporter", "Could not send the crash report (no mail application opened it)."),
                QCoreApplication::translate("CrashReporter", "Set a default mail application on your desktop; the "
                                                             "report of the next crash is then put into a new mail."),
                {QCoreApplication::translate("CrashReporter", "OK")});
        });
    }
    // Reached after "Send" and "Don't Send" alike, and it removes the reports beyond the reading
    // limit as well: of 6 pending, 4 are read and all 6 go.
    for (const QString &report : pending)
        QFile::remove(report);
}

} // namespace CrashReporter

QUrl TVXCrashReportSinkEmail::mailtoURL(const QVariantList &reports) const
{
    QString body = m_message;
    const QString separator = QStringLiteral("\n\n") + QString(77, QLatin1Char('=')) + QStringLiteral("\n\n");
    for (const QVariant &report : reports) {
        QString text;
        if (report.userType() == QMetaType::QString)
            text = report.toString();
        else if (report.userType() == QMetaType::QByteArray)
            text = QString::fromUtf8(report.toByteArray());
        else
            continue;
        // With an empty message the first report starts the body, without a separator line above
        // it.
        if (!body.isEmpty())
            body += separator;
        body += text;
    }
    // Encoding both values keeps their own "&" and "=" from being read as field borders: "a&b"
    // becomes "a%26b".
    const QByteArray query = "subject=" + QUrl::toPercentEncoding(m_subject) + "&body=" + QUrl::toPercentEncoding(body);
    return QUrl(QStringLiteral("mailto:") +
                QString::fromLatin1(QUrl::toPercentEncoding(m_recipients.join(QLatin1Char(',')), "@,")) + QLatin1Char('?') +
                QString::fromLatin1(query));
}

void TVXCrashReportSinkEmail::filterReports(const QVariantList &reports, const CrashReporter::URLOpener &open,
                                            std::function<void()> failed) const
{
    open(mailtoURL(reports), std::move(failed));
}
