#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>

class QSocketNotifier;

// Tells which entries of one folder changed, by name: files created, written and closed, renamed in or out,
// removed, or whose attributes changed. One kernel watch on the folder (inotify) covers every file in it, so a
// folder of many files costs no more than a small one. Changes are gathered for a short while and told together.
// folderChanged() says that anything may have changed (events were lost, the folder itself moved, went or was given
// other rights), and is all there is where the kernel watch cannot be made (the folder is then watched as Qt can, for
// entries that come and go).
//
// Main thread only.
class FolderChangeWatcher : public QObject {
    Q_OBJECT
public:
    explicit FolderChangeWatcher(const QString &folder, QObject *parent = nullptr);
    ~FolderChangeWatcher() override;

    // Whether changes are told by name (the kernel watch is there).
    bool watchesByName() const { return m_fd >= 0; }

signals:
    void filesChanged(const QStringList &names);
    void folderChanged();

private:
    void readEvents();
    void flush();

    QString m_folder;
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
    std::unique_ptr<QFileSystemWatcher> m_fallback;
    QTimer m_gather;
    QSet<QString> m_names;
    bool m_whole = false;
};
