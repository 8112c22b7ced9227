/*
 * Hands a URL to the desktop and reports a failure through a callback. open() runs xdg-open where
 * it is found and otherwise asks Qt; openShowingError() wraps it, or an opener passed in, and
 * turns the callback into an error sheet. The other functions build the translated errors for it.
 */
#include "TVXDesktopOpener.h"

#include "LogSite.h"
#include "TVXAlertViewController.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace TVXDesktopOpener {

void open(const QUrl &url, QObject *context, std::function<void()> failed)
{
    QPointer<QObject> guard(context);
    // Tells a context that was null from the start, where failed still runs, from one destroyed
    // since, where the failure is logged but failed is skipped.
    const auto fail = [guard, guarded = context != nullptr, failed, scheme = url.scheme(),
                       site = TVX_LOG_SITE](const QString &why) {
        site.logWarning("The desktop opened no {} link: {}", scheme, why);
        if ((guard || !guarded) && failed)
            failed();
    };
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    // Here Qt's answer is all there is, and a zero timer puts failed off until after open() has
    // returned.
    if (opener.isEmpty()) {
        // Another desktop's opener, if Qt knows one; it cannot tell whether a handler took the URL.
        if (!QDesktopServices::openUrl(url))
            QTimer::singleShot(0, [fail] { fail(QStringLiteral("no opener")); });
        return;
    }
    // Not owned by the context: a handler run in the foreground may outlive the window that opened it.
    auto *process = new QProcess;
    process->setProgram(opener);
    // One argument passed without a shell, so the URL needs no quoting; a space travels as %20.
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    // The handler inherits these; nothing waits for its output.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::errorOccurred, process, [process, fail](QProcess::ProcessError error) {
        // A crash is also followed by finished, which reports it; taking it here too would call
        // failed twice. After a failed start, finished doesn't come.
        if (error != QProcess::FailedToStart)
            return;
        fail(QStringLiteral("xdg-open did not start"));
        process->deleteLater();
    });
    QObject::connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process,
                     [process, fail](int code, QProcess::ExitStatus status) {
                         // An exit code of 3 is reported as 3; a crash has no meaningful code and
                         // is given as -1.
                         if (status != QProcess::NormalExit || code != 0)
                             fail(QStringLiteral("xdg-open ended with %1").arg(status == QProcess::NormalExit ? code : -1));
                         process->deleteLater();
                     });
    process->start();
}

void openShowingError(const QUrl &url, QWidget *view, const Error &error, const Opener &opener)
{
    QPointer<QWidget> shown(view);
    // A null view lets the error show without a parent, while a view closed in the meantime
    // suppresses it. Tested here as well because a caller's opener isn't given the view.
    const auto failed = [shown, anywhere = view == nullptr, error] {
        if (shown || anywhere)
            presentErrorAsSheet(shown, error);
    };
    if (opener)
        opener(url, failed);
    else
        open(url, view, failed);
}

namespace {

// The lookup needs the context the literals below are marked with; under another the text would
// stay untranslated.
Error notOpened(ErrorCode code, const char *description, const char *suggestion)
{
    return Error(ErrorDomain, code, QCoreApplication::translate("DesktopOpener", description),
                 {{Error::LocalizedRecoverySuggestionKey, QCoreApplication::translate("DesktopOpener", suggestion)}});
}

} // namespace

Error mailNotOpenedError()
{
    return notOpened(
        MailNotOpened, QT_TRANSLATE_NOOP("DesktopOpener", "No mail program could be opened."),
        QT_TRANSLATE_NOOP("DesktopOpener",
                          "Choose a mail program for e-mail links in the settings of your desktop, then try again."));
}

Error documentNotOpenedError()
{
    return notOpened(DocumentNotOpened, QT_TRANSLATE_NOOP("DesktopOpener", "The document could not be opened."),
                     QT_TRANSLATE_NOOP("DesktopOpener", "No application opened it. Choose an application for PDF documents "
                                                        "in the settings of your desktop, then try again."));
}

Error fileNotOpenedError()
{
    return notOpened(FileNotOpened, QT_TRANSLATE_NOOP("DesktopOpener", "The file could not be opened."),
                     QT_TRANSLATE_NOOP("DesktopOpener", "No application opened it. Choose an application for this "
                                                        "type of file in the settings of your desktop, then try again."));
}

Error pageNotOpenedError()
{
    return notOpened(PageNotOpened, QT_TRANSLATE_NOOP("DesktopOpener", "The web page could not be opened."),
                     QT_TRANSLATE_NOOP("DesktopOpener", "Choose a web browser in the settings of your desktop, then try again."));
}

Error notOpenedError(const QUrl &url)
{
    if (url.scheme() == QLatin1String("mailto"))
        return mailNotOpenedError();
    return url.isLocalFile() ? fileNotOpenedError() : pageNotOpenedError();
}

} // namespace TVXDesktopOpener
