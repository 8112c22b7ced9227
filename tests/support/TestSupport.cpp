/*
 * Gives tests and screenshot programs helpers for waiting, windows, pictures and the process
 * environment. The waits rest on waitUntil(), which polls a condition while it runs events.
 * drainMainQueue() uses it to wait for a marker of its own, waitUntilPainted() ends with that
 * drain, and saveWindowPicture() grabs the screen only afterwards. answerSheet() likewise builds
 * on waitForSheet().
 */
#include "TestSupport.h"

#include "TVXAlertWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <memory>

namespace TestSupport {

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so even a timeout of zero gives it one try.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents();
        // processEvents() returns at once when nothing is pending; the short sleep keeps the loop
        // from spinning.
        QThread::usleep(200);
    }
    return true;
}

bool drainMainQueue(int timeoutMs)
{
    // Shared with the queued call, which may still run after a time-out has ended this function.
    const auto reached = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [reached] { *reached = true; }, Qt::QueuedConnection);
    if (!waitUntil([&] { return *reached; }, timeoutMs))
        return false;
    // Plain event processing holds back deleteLater() deletions requested at the current loop
    // level, so they are asked for by type.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return true;
}

bool waitUntilPainted(QWidget *window, int timeoutMs)
{
    if (!waitUntil([&] { return window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed(); },
                   timeoutMs))
        return false;
    // Painted and flushed to the display now; a grab, a request on the same display connection, comes after it.
    window->repaint();
    return drainMainQueue(timeoutMs);
}

bool saveWindowPicture(QWidget *window, const QString &path)
{
    if (!waitUntilPainted(window)) {
        std::fprintf(stderr, "%s was not shown\n", qPrintable(path));
        return false;
    }
    const QPixmap picture =
        QGuiApplication::primaryScreen()->grabWindow(0, window->x(), window->y(), window->width(), window->height());
    if (!picture.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

TVXAlertWindow *waitForSheet(QWidget *window, int timeoutMs)
{
    TVXAlertWindow *found = nullptr;
    waitUntil(
        [&] {
            // Neither search stops at a match, so with several visible alerts the last one visited
            // wins.
            const QList<TVXAlertWindow *> boxes = window ? window->findChildren<TVXAlertWindow *>() : QList<TVXAlertWindow *>();
            for (TVXAlertWindow *box : boxes)
                if (box->isVisible())
                    found = box;
            if (!window)
                for (QWidget *top : QApplication::topLevelWidgets())
                    if (auto *box = qobject_cast<TVXAlertWindow *>(top); box && box->isVisible())
                        found = box;
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

bool answerSheet(QWidget *window, const QString &button, int timeoutMs)
{
    TVXAlertWindow *box = waitForSheet(window, timeoutMs);
    if (!box)
        return false;
    for (QAbstractButton *candidate : box->buttons()) {
        // The text must match exactly, including any mnemonic ampersand.
        if (candidate->text() == button) {
            candidate->click();
            return true;
        }
    }
    return false;
}

QImage landscapePicture(const QSize &size)
{
    QImage picture(size, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::red);
    const int side = std::min(size.width(), size.height());
    // For 300 by 200 the side is 200, so x runs from 50 to 249 and 50 red columns remain on either
    // side.
    for (int y = 0; y < size.height(); ++y)
        for (int x = (size.width() - side) / 2; x < (size.width() + side) / 2; ++x)
            picture.setPixelColor(x, y, Qt::blue);
    return picture;
}

QByteArray pngData(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

bool savePicture(const QPixmap &picture, const QString &path)
{
    if (!picture.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

QString makeSystemDataFolder(const QString &path)
{
    const QString mime = path + QStringLiteral("/mime");
    QDir().mkpath(path);
    // A folder prepared by an earlier call is kept, whatever XDG_DATA_DIRS names now.
    if (QFileInfo(mime).exists())
        return path;
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // The canonical path is empty for a missing folder, and otherwise the new link points at
        // the real one. With /a:/b, where only /b/mime has a mime.cache, /a is passed over and
        // /b/mime is linked. When no folder qualifies, path stays without a mime entry.
        const QString system = QFileInfo(dir + QStringLiteral("/mime")).canonicalFilePath();
        if (!system.isEmpty() && QFileInfo::exists(system + QStringLiteral("/mime.cache")) && QFile::link(system, mime))
            break;
    }
    return path;
}

XdgOpenStandIn::XdgOpenStandIn(int exitCode) : m_folder(m_dir.path()), m_path(qgetenv("PATH"))
{
    QFile script(m_folder + QStringLiteral("/xdg-open"));
    script.open(QIODevice::WriteOnly);
    // The script locates its folder through $0 and writes its first argument beside itself, where
    // opened() reads it. Printing through %s keeps percent signs in a URL from being taken as
    // format directives.
    script.write("#!/bin/sh\nprintf '%s' \"$1\" > \"$(dirname \"$0\")/opened\"\nexit " + QByteArray::number(exitCode) + "\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The script's folder comes first so that its xdg-open is found before an installed one; the
    // script itself still needs dirname from the system folders.
    qputenv("PATH", QFile::encodeName(m_folder) + ":/usr/bin:/bin");
}

XdgOpenStandIn::~XdgOpenStandIn()
{
    qputenv("PATH", m_path);
}

QString XdgOpenStandIn::opened() const
{
    QFile file(m_folder + QStringLiteral("/opened"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace TestSupport
