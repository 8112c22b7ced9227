#pragma once

#include "SystemAddressBook.h"

#include <QHash>
#include <QMap>
#include <QMutex>
#include <QSet>
#include <memory>

class FolderChangeWatcher;
struct stat;

// The address book as a folder of vCard files (".vcf", one or more cards each), read in file-name order. Readable
// folder = authorised. Each file is parsed once and kept until it changes: the folder's watcher names the files
// created, rewritten in place, renamed in (an editor's save by rename) or removed, and only those are read again;
// where the watcher cannot name them (events lost, the folder itself moved), the files whose size, times or inode
// differ from what was read are. A file that is too large or malformed is skipped and logged, the rest of the folder
// still counts.
// Reads on any thread (under the object's lock); the watcher and didChange on the main thread.
class VCardFolderAddressBook : public SystemAddressBook {
    Q_OBJECT
public:
    explicit VCardFolderAddressBook(const QString &folder, QObject *parent = nullptr);
    ~VCardFolderAddressBook() override;

    const QString &folder() const { return m_folder; }
    // At most this many files are read; the rest of a larger folder is left out.
    static constexpr int MaxFiles = 200000;

    bool isAuthorized() const override;
    std::optional<Error> enumerate(const std::function<bool(const VCardContact &)> &visit) const override;
    std::optional<Error> thumbnail(const QString &identifier, QImage *image) const override;
    std::optional<Error> save(const VCardContact &contact, QString *identifier) override;
    // Only a card of its own file as save() wrote it (the file named by the identifier, holding exactly what the
    // vCard writer makes of it) is rewritten.
    std::optional<Error> update(const VCardContact &contact) override;
    // Only such a card's file is removed.
    std::optional<Error> remove(const QString &identifier) override;

    // Forgets what was read: the next read reads every file again.
    void invalidate();
    // How many files have been parsed so far (tests and benchmarks).
    int filesRead() const;

    static const QString ErrorDomain; // "com.tolvanex.AddressBook"
    enum ErrorCode { NotAuthorized = 1, UnknownContact = 2, WriteFailed = 3, NotOwnContact = 4 };

private:
    // What tells a file's content apart without reading it.
    struct Stamp {
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        bool operator==(const Stamp &other) const
        {
            return inode == other.inode && size == other.size && modifiedNs == other.modifiedNs && changedNs == other.changedNs;
        }
    };
    static Stamp stampOf(const struct stat &info);
    struct CardFile {
        Stamp stamp;
        QList<VCardContact> contacts; // none when unreadable
    };
    struct Snapshot {
        QList<VCardContact> contacts;
        QHash<QString, QString> fileOfIdentifier;
    };
    std::shared_ptr<const Snapshot> snapshot() const;
    void filesChanged(const QStringList &names);
    void folderChanged();
    // Under m_mutex.
    void scanFolder() const;
    void refreshFile(const QString &name) const;
    void readFile(const QString &name) const;
    // Writes a card of the program's own into the file named by its identifier.
    std::optional<Error> writeOwnCard(const VCardContact &contact);
    // None when the file named by the identifier holds the one card save() or update() wrote there, unchanged.
    std::optional<Error> checkOwnCard(const QString &identifier) const;
    // The file of a card changed: the next read reads it again.
    void cardFileChanged(const QString &name);

    QString m_folder;
    FolderChangeWatcher *m_watcher;
    mutable QMutex m_mutex;
    // Guarded by m_mutex: the files read, by name (their order); the names to read again; whether to look at every
    // file again; the contacts as last put together.
    mutable QMap<QString, CardFile> m_files;
    mutable QSet<QString> m_changedNames;
    mutable bool m_rescan = true;
    mutable int m_filesRead = 0;
    mutable std::shared_ptr<const Snapshot> m_snapshot;
};
