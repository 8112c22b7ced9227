#pragma once

#include "SystemAddressBook.h"

#include <QFileSystemWatcher>
#include <QHash>
#include <QMutex>
#include <memory>

// The address book as a folder of vCard files (".vcf", one or more cards each), read in file-name order. Readable
// folder = authorised. Files are parsed once and kept until the folder changes (a watcher on the folder is the
// change signal); a file that is too large or malformed is skipped and logged, the rest of the folder still counts.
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

    // Forgets what was read (the watcher does it; tests that write into the folder may call it).
    void invalidate();

    static const QString ErrorDomain; // "com.tolvanex.AddressBook"
    enum ErrorCode { NotAuthorized = 1, UnknownContact = 2, WriteFailed = 3 };

private:
    struct Snapshot {
        QList<VCardContact> contacts;
        QHash<QString, QString> fileOfIdentifier;
    };
    std::shared_ptr<const Snapshot> snapshot() const;
    void folderChanged();

    QString m_folder;
    QFileSystemWatcher m_watcher;
    mutable QMutex m_mutex;
    mutable std::shared_ptr<const Snapshot> m_snapshot;
};
