#include "VCardFolderAddressBook.h"

#include "AvatarImageDecoder.h"
#include "Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>
#include <QUuid>

const QString VCardFolderAddressBook::ErrorDomain = QStringLiteral("com.tolvanex.AddressBook");

namespace {

Error addressBookError(int code, const QString &description)
{
    return Error{VCardFolderAddressBook::ErrorDomain, code, description, {}};
}

QStringList vcardFiles(const QString &folder)
{
    QDir dir(folder);
    QStringList names = dir.entryList({QStringLiteral("*.vcf"), QStringLiteral("*.VCF"), QStringLiteral("*.vcard")},
                                      QDir::Files | QDir::Readable, QDir::Name);
    if (names.size() > VCardFolderAddressBook::MaxFiles)
        names = names.mid(0, VCardFolderAddressBook::MaxFiles);
    return names;
}

// The bytes of a file, or nothing when it is larger than a vCard file may be.
std::optional<QByteArray> readBounded(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > VCardReader::MaxFileBytes)
        return std::nullopt;
    QByteArray data = file.read(VCardReader::MaxFileBytes + 1);
    if (data.size() > VCardReader::MaxFileBytes)
        return std::nullopt;
    return data;
}

} // namespace

VCardFolderAddressBook::VCardFolderAddressBook(const QString &folder, QObject *parent)
    : SystemAddressBook(parent), m_folder(QDir::cleanPath(folder))
{
    QDir().mkpath(m_folder);
    m_watcher.addPath(m_folder);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { folderChanged(); });
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { folderChanged(); });
}

VCardFolderAddressBook::~VCardFolderAddressBook() = default;

bool VCardFolderAddressBook::isAuthorized() const
{
    const QFileInfo info(m_folder);
    return info.isDir() && info.isReadable() && info.isExecutable();
}

void VCardFolderAddressBook::invalidate()
{
    QMutexLocker lock(&m_mutex);
    m_snapshot.reset();
}

void VCardFolderAddressBook::folderChanged()
{
    invalidate();
    emit didChange();
}

std::shared_ptr<const VCardFolderAddressBook::Snapshot> VCardFolderAddressBook::snapshot() const
{
    QMutexLocker lock(&m_mutex);
    if (m_snapshot)
        return m_snapshot;
    auto made = std::make_shared<Snapshot>();
    for (const QString &name : vcardFiles(m_folder)) {
        const QString path = m_folder + QLatin1Char('/') + name;
        QList<VCardContact> contacts;
        const std::optional<QByteArray> data = readBounded(path);
        if (!data || !VCardReader::read(*data, name, false, &contacts)) {
            TVX_LOG_WARNING("Skipped the unreadable vCard file {}.", name);
            continue;
        }
        for (VCardContact &contact : contacts) {
            if (made->fileOfIdentifier.contains(contact.contact.identifier))
                continue; // the first card of an identifier counts
            made->fileOfIdentifier.insert(contact.contact.identifier, path);
            made->contacts.append(std::move(contact));
        }
    }
    m_snapshot = made;
    return made;
}

std::optional<Error> VCardFolderAddressBook::enumerate(const std::function<bool(const VCardContact &)> &visit) const
{
    if (!isAuthorized())
        return addressBookError(NotAuthorized, QStringLiteral("The address book folder %1 cannot be read.").arg(m_folder));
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
    if (!data || !VCardReader::read(*data, QFileInfo(path).fileName(), true, &contacts))
        return addressBookError(UnknownContact, QStringLiteral("No contact %1 in the address book.").arg(identifier));
    for (const VCardContact &contact : contacts) {
        if (contact.contact.identifier != identifier)
            continue;
        if (!contact.photo.isEmpty())
            *image = AvatarImageDecoder::decode(contact.photo);
        return std::nullopt;
    }
    return addressBookError(UnknownContact, QStringLiteral("No contact %1 in the address book.").arg(identifier));
}

std::optional<Error> VCardFolderAddressBook::save(const VCardContact &contact, QString *identifier)
{
    VCardContact saved = contact;
    saved.contact.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSaveFile file(m_folder + QLatin1Char('/') + saved.contact.identifier + QStringLiteral(".vcf"));
    if (!file.open(QIODevice::WriteOnly) || file.write(VCardReader::write(saved)) < 0 || !file.commit())
        return addressBookError(WriteFailed, QStringLiteral("The contact could not be written: %1").arg(file.errorString()));
    invalidate();
    *identifier = saved.contact.identifier;
    return std::nullopt;
}
