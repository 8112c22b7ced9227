/*
 * Turns the kernel's events for one folder into two gathered signals. The constructor makes the
 * inotify watch or, failing that, a QFileSystemWatcher that can tell no names. readEvents() drains
 * the descriptor into m_names and m_whole and starts the timer m_gather; its timeout runs flush(),
 * which empties both and emits what they held.
 */
#include "FolderChangeWatcher.h"

#include "ContactsConstants.h"
#include "Log.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// What the folder's watch reports: its entries written and closed, created, renamed in or out, removed or with new
// attributes (a touch, a change of rights); and the folder itself moved or removed.
constexpr uint32_t WatchedEvents =
    IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// Anything may have changed.
constexpr uint32_t WholeFolderEvents = IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT;

} // namespace

FolderChangeWatcher::FolderChangeWatcher(const QString &folder, QObject *parent) : QObject(parent), m_folder(folder)
{
    m_gather.setSingleShot(true);
    m_gather.setInterval(ContactsConstants::FolderChangeGatherMs);
    connect(&m_gather, &QTimer::timeout, this, &FolderChangeWatcher::flush);

    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // errno is kept at once, since ::close() below or the logging could overwrite it before its
    // text is printed.
    int error = m_fd < 0 ? errno : 0;
    if (m_fd >= 0 && inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), WatchedEvents) < 0) {
        error = errno;
        ::close(m_fd);
        m_fd = -1;
    }
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &FolderChangeWatcher::readEvents);
        return;
    }
    TVX_LOG_WARNING("The folder {} cannot be watched file by file ({}); files rewritten in place are noticed at the "
                    "folder's next change.",
                    folder, std::strerror(error));
    m_fallback = std::make_unique<QFileSystemWatcher>(QStringList{folder});
    connect(m_fallback.get(), &QFileSystemWatcher::directoryChanged, this, [this] {
        m_whole = true;
        // A running timer is left alone, so a steady stream of changes is still told once per
        // interval instead of being put off again by each event.
        if (!m_gather.isActive())
            m_gather.start();
    });
}

FolderChangeWatcher::~FolderChangeWatcher()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void FolderChangeWatcher::readEvents()
{
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        // The descriptor is non-blocking: once the queue is empty read() answers -1, which ends
        // the loop.
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            // Records vary in length: a 16-byte header, then len bytes of name padded with zeros.
            // With len 16 the next record starts 32 bytes on.
            const ssize_t next = at + ssize_t(sizeof(inotify_event)) + ssize_t(event->len);
            if (next > length)
                break;
            // The folder's own attributes: who may read it.
            if ((event->mask & WholeFolderEvents) || (event->len == 0 && (event->mask & IN_ATTRIB)))
                m_whole = true;
            else if (event->len > 0)
                m_names.insert(QFile::decodeName(QByteArray(event->name, int(::strnlen(event->name, event->len)))));
            at = next;
        }
    }
    if ((m_whole || !m_names.isEmpty()) && !m_gather.isActive())
        m_gather.start();
}

void FolderChangeWatcher::flush()
{
    // Both stores are emptied before anything is emitted, so whatever is gathered from then on
    // belongs to the next round.
    const QStringList names(m_names.begin(), m_names.end());
    const bool whole = m_whole;
    m_names.clear();
    m_whole = false;
    if (!names.isEmpty())
        emit filesChanged(names);
    if (whole)
        emit folderChanged();
}
