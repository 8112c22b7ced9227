/*
 * Serves contacts out of a folder of vCard files through a snapshot that is shared until something
 * changes. Watcher signals and the object's own writes parse nothing: they note names or ask for a
 * rescan under the mutex and drop the snapshot. The next snapshot() call brings the parsed files
 * up to date and joins them into one list with a map from identifier to file. Photos stay out of
 * that list, so thumbnail() goes back to the file. Changing or removing a card first has to pass
 * checkOwnCard().
 */
#include "VCardFolderAddressBook.h"

#include "AvatarImageDecoder.h"
#include "FolderChangeWatcher.h"
#include "Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>
#include <QUuid>

#include <sys/stat.h>

const QString VCardFolderAddressBook::ErrorDomain = QStringLiteral("com.tolvanex.AddressBook");

namespace {

Error addressBookError(int code, const QString &description)
{
    return Error{VCardFolderAddressBook::ErrorDomain, code, description, {}};
}

const QStringList &cardFilePatterns()
{
    static const QStringList patterns{QStringLiteral("*.vcf"), QStringLiteral("*.VCF"), QStringLiteral("*.vcard")};
    return patterns;
}

// Whether the folder's listing takes an entry of this name: a vCard file's name, not hidden.
bool isCardFileName(const QString &name)
{
    // Has to agree with the listing in vcardFiles(), which leaves out hidden files because
    // QDir::Hidden is not asked for; otherwise a watcher event could bring in a file that the next
    // rescan drops again.
    return !name.startsWith(QLatin1Char('.')) && QDir::match(cardFilePatterns(), name);
}

// Sorted before the cut, so the files left out are the last by name: of 200001 files one is
// dropped.
QStringList vcardFiles(const QString &folder)
{
    QDir dir(folder);
    QStringList names = dir.entryList(cardFilePatterns(), QDir::Files | QDir::Readable, QDir::Name);
    if (names.size() > VCardFolderAddressBook::MaxFiles)
        names = names.mid(0, VCardFolderAddressBook::MaxFiles);
    return names;
}

// The bytes of a file, or nothing when it is larger than a vCard file may be.
std::optional<QByteArray> readBounded(QFile &file)
{
    if (file.size() > VCardReader::MaxFileBytes)
        return std::nullopt;
    // One byte more than allowed is asked for, so a file that grew after the size check still
    // shows as too large and is refused instead of being cut short.
    QByteArray data = file.read(VCardReader::MaxFileBytes + 1);
    if (data.size() > VCardReader::MaxFileBytes)
        return std::nullopt;
    return data;
}

std::optional<QByteArray> readBounded(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return readBounded(file);
}

} // namespace

VCardFolderAddressBook::VCardFolderAddressBook(const QString &folder, QObject *parent)
    : SystemAddressBook(parent), m_folder(QDir::cleanPath(folder))
{
    // The folder has to exist before it is watched. If it cannot be made, reads report
    // NotAuthorized.
    QDir().mkpath(m_folder);
    m_watcher = new FolderChangeWatcher(m_folder, this);
    connect(m_watcher, &FolderChangeWatcher::filesChanged, this, &VCardFolderAddressBook::filesChanged);
    connect(m_watcher, &FolderChangeWatcher::folderChanged, this, &VCardFolderAddressBook::folderChanged);
}

VCardFolderAddressBook::~VCardFolderAddressBook() = default;

// Listing the folder takes read permission, opening files in it by name takes execute (search)
// permission, so both are needed.
bool VCardFolderAddressBook::isAuthorized() const
{
    const QFileInfo info(m_folder);
    return info.isDir() && info.isReadable() && info.isExecutable();
}

// The noted names can go, since the rescan finds m_files empty and so reads each listed file. No
// didChange is emitted, and filesRead() keeps counting.
void VCardFolderAddressBook::invalidate()
{
    QMutexLocker lock(&m_mutex);
    m_files.clear();
    m_changedNames.clear();
    m_rescan = true;
    m_snapshot.reset();
}

int VCardFolderAddressBook::filesRead() const
{
    QMutexLocker lock(&m_mutex);
    return m_filesRead;
}

void VCardFolderAddressBook::filesChanged(const QStringList &names)
{
    {
        QMutexLocker lock(&m_mutex);
        bool cards = false;
        for (const QString &name : names) {
            if (isCardFileName(name)) {
                m_changedNames.insert(name);
                cards = true;
            }
        }
        if (!cards)
            return; // an editor's temporary file, another kind of file
        m_snapshot.reset();
    }
    // Emitted after the lock is released: a directly connected slot may read the address book, and
    // snapshot() would then block on the non-recursive mutex.
    emit didChange();
}

// Keeps m_files, so the rescan can spare the files whose stamp still matches.
void VCardFolderAddressBook::folderChanged()
{
    {
        QMutexLocker lock(&m_mutex);
        m_rescan = true;
        m_snapshot.reset();
    }
    emit didChange();
}

VCardFolderAddressBook::Stamp VCardFolderAddressBook::stampOf(const struct stat &info)
{
    Stamp stamp;
    stamp.inode = quint64(info.st_ino);
    stamp.size = qint64(info.st_size);
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
    stamp.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    // The status change time also moves when a program rewrites a file and then sets the old
    // modification time back.
    stamp.changedNs = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return stamp;
}

void VCardFolderAddressBook::readFile(const QString &name) const
{
    const QString path = m_folder + QLatin1Char('/') + name;
    CardFile read;
    QFile file(path);
    struct stat info {};
    std::optional<QByteArray> data;
    // The stamp comes from the open handle, so it belongs to the very file being read even if the
    // name is replaced meanwhile. It is taken before the bytes, so a write during the read shows
    // as a difference at a later rescan.
    if (file.open(QIODevice::ReadOnly) && ::fstat(file.handle(), &info) == 0) {
        read.stamp = stampOf(info);
        data = readBounded(file);
    }
    // Counts attempts, including files that could not be opened.
    ++m_filesRead;
    if (!data || !VCardReader::read(*data, name, false, &read.contacts)) {
        TVX_LOG_WARNING("Skipped the unreadable vCard file {}.", name);
        read.contacts.clear();
    }
    // Failed files are stored too, without contacts. With a real stamp they are not parsed again
    // until they change; if opening failed, the size stays -1, which matches no real file, so the
    // next rescan tries again.
    m_files.insert(name, std::move(read));
}

void VCardFolderAddressBook::scanFolder() const
{
    // Files read before stay as read while nothing tells them apart; a file the watcher named is read again in any case.
    const QStringList names = vcardFiles(m_folder);
    const QSet<QString> listed(names.begin(), names.end());
    for (auto it = m_files.begin(); it != m_files.end();)
        it = listed.contains(it.key()) ? std::next(it) : m_files.erase(it);
    for (const QString &name : names) {
        const auto known = m_files.constFind(name);
        struct stat info {};
        if (known != m_files.constEnd() && !m_changedNames.contains(name) &&
            ::stat(QFile::encodeName(m_folder + QLatin1Char('/') + name).constData(), &info) == 0 &&
            stampOf(info) == known->stamp)
            continue;
        readFile(name);
    }
}

// A noted name may stand for a file that is gone or unreadable by now; its entry is then dropped
// and its contacts leave the next snapshot.
void VCardFolderAddressBook::refreshFile(const QString &name) const
{
    const QFileInfo info(m_folder + QLatin1Char('/') + name);
    if (isCardFileName(name) && info.isFile() && info.isReadable())
        readFile(name);
    else
        m_files.remove(name);
}

std::shared_ptr<const VCardFolderAddressBook::Snapshot> VCardFolderAddressBook::snapshot() const
{
    // Held through the parsing as well: other readers wait and then share the result, and a change
    // reported meanwhile is noted after the clearing below, so it is not lost.
    QMutexLocker lock(&m_mutex);
    if (m_snapshot)
        return m_snapshot;
    // A folder at the bound is listed whole again: a file that goes may let one in that was left out.
    if (m_rescan || m_files.size() >= MaxFiles) {
        scanFolder();
    } else {
        for (const QString &name : std::as_const(m_changedNames))
            refreshFile(name);
    }
    m_rescan = false;
    m_changedNames.clear();
    auto made = std::make_shared<Snapshot>();
    // The map's order by file name settles which card wins when two files hold the same
    // identifier.
    for (auto file = m_files.constBegin(); file != m_files.constEnd(); ++file) {
        const QString path = m_folder + QLatin1Char('/') + file.key();
        for (const VCardContact &contact : file->contacts) {
            if (made->fileOfIdentifier.contains(contact.contact.identifier))
                continue; // the first card of an identifier counts
            made->fileOfIdentifier.insert(contact.contact.identifier, path);
            made->contacts.append(contact);
        }
    }
    m_snapshot = made;
    return made;
}

std::optional<Error> VCardFolderAddressBook::enumerate(const std::function<bool(const VCardContact &)> &visit) const
{
    if (!isAuthorized())
        return addressBookError(NotAuthorized, QStringLiteral("The address book folder %1 cannot be read.").arg(m_folder));
    // The lock is released again here, so visit may call back into the address book; changes made
    // meanwhile do not touch this list.
    const auto contacts = snapshot();
    for (const VCardContact &contact : contacts->contacts)
        if (!visit(contact))
            break;
    return std::nullopt;
}

std::optional<Error> VCardFolderAddressBook::thumbnail(const QString &identifier, QImage *image) const
{
    *image = QImage();
    if (!isAuthorized())
        return addressBookError(NotAuthorized, QStringLiteral("The address book folder %1 cannot be read.").arg(m_folder));
    const QString path = snapshot()->fileOfIdentifier.value(identifier);
    QList<VCardContact> contacts;
    const std::optional<QByteArray> data = path.isEmpty() ? std::nullopt : readBounded(path);
    // The prefix must be the file name, as in readFile(), or cards without a UID would get other
    // identifiers than in the snapshot.
    if (!data || !VCardReader::read(*data, QFileInfo(path).fileName(), true, &contacts))
        return addressBookError(UnknownContact, QStringLiteral("No contact %1 in the address book.").arg(identifier));
    for (const VCardContact &contact : contacts) {
        if (contact.contact.identifier != identifier)
            continue;
        if (!contact.photo.isEmpty())
            *image = AvatarImageDecoder::decode(contact.photo);
        // A contact without a photo is no error: the image stays null.
        return std::nullopt;
    }
    return addressBookError(UnknownContact, QStringLiteral("No contact %1 in the address book.").arg(identifier));
}

std::optional<Error> VCardFolderAddressBook::save(const VCardContact &contact, QString *identifier)
{
    VCardContact saved = contact;
    // An identifier passed in is replaced. The new one serves as UID and as file name, the pairing
    // checkOwnCard() looks for later.
    saved.contact.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (const std::optional<Error> error = writeOwnCard(saved))
        return error;
    *identifier = saved.contact.identifier;
    return std::nullopt;
}

std::optional<Error> VCardFolderAddressBook::writeOwnCard(const VCardContact &contact)
{
    const QString name = contact.contact.identifier + QStringLiteral(".vcf");
    // QSaveFile writes to a temporary file and renames it in commit(), so a failure on the way
    // leaves an existing card as it was.
    QSaveFile file(m_folder + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(VCardReader::write(contact)) < 0 || !file.commit())
        return addressBookError(WriteFailed, QStringLiteral("The contact could not be written: %1").arg(file.errorString()));
    cardFileChanged(name);
    return std::nullopt;
}

void VCardFolderAddressBook::cardFileChanged(const QString &name)
{
    // Found by the next read; the watcher tells the change.
    QMutexLocker lock(&m_mutex);
    m_changedNames.insert(name);
    m_snapshot.reset();
}

std::optional<Error> VCardFolderAddressBook::checkOwnCard(const QString &identifier) const
{
    // The identifier becomes part of a path, so the name must stay inside the folder and must not
    // be hidden.
    if (identifier.isEmpty() || identifier.contains(QLatin1Char('/')) || identifier.startsWith(QLatin1Char('.')))
        return addressBookError(UnknownContact, QStringLiteral("No contact %1 in the address book.").arg(identifier));
    QFile current(m_folder + QLatin1Char('/') + identifier + QStringLiteral(".vcf"));
    if (!current.open(QIODevice::ReadOnly))
        return addressBookError(UnknownContact, QStringLiteral("No contact %1 in the address book.").arg(identifier));
    const QByteArray data = current.read(VCardReader::MaxFileBytes + 1);
    current.close();
    QList<VCardContact> cards;
    // Parsing and writing back has to give the same bytes. A PHOTO or NOTE line, which a rewrite
    // would lose, makes them differ, so the card is refused. A card without a UID takes its
    // identifier from the file name here, yet fails too, because write() adds a UID line.
    if (!VCardReader::read(data, identifier, false, &cards) || cards.size() != 1 ||
        cards.first().contact.identifier != identifier || VCardReader::write(cards.first()) != data)
        return addressBookError(
            NotOwnContact,
            QStringLiteral("The contact %1 was written by another program; it is not changed here.").arg(identifier));
    return std::nullopt;
}

// Replaces the whole card, nothing is merged; the identifier picks the file.
std::optional<Error> VCardFolderAddressBook::update(const VCardContact &contact)
{
    if (const std::optional<Error> error = checkOwnCard(contact.contact.identifier))
        return error;
    return writeOwnCard(contact);
}

std::optional<Error> VCardFolderAddressBook::remove(const QString &identifier)
{
    if (const std::optional<Error> error = checkOwnCard(identifier))
        return error;
    const QString name = identifier + QStringLiteral(".vcf");
    QFile file(m_folder + QLatin1Char('/') + name);
    if (!file.remove())
        return addressBookError(WriteFailed, QStringLiteral("The contact could not be removed: %1").arg(file.errorString()));
    cardFileChanged(name);
    return std::nullopt;
}
