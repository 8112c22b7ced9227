#pragma once

#include "ServiceProtocols.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// One contact of a vCard file (versions 2.1, 3.0 and 4.0): the names, the organisation, the telephone numbers with
// their kind (contact.phoneLabels: "fax" when the types name a fax, else "cell", "main", "home", "work", or empty)
// and, when asked for, the photo's bytes.
struct VCardContact {
    AddressBookContact contact;
    QByteArray photo; // encoded image bytes; empty when none or not read
};

// Reads the contacts of one vCard file's bytes. Bounded for files of other programs: a file above MaxFileBytes,
// a logical line above MaxLineBytes (a photo's above MaxPhotoBytes) or more than MaxCards cards makes the whole
// file unreadable (an empty list and false), so a caller skips the file, never the folder. Pure; any thread.
namespace VCardReader {

inline constexpr qsizetype MaxFileBytes = 4 * 1024 * 1024;
inline constexpr qsizetype MaxLineBytes = 16 * 1024;
inline constexpr qsizetype MaxPhotoBytes = 1024 * 1024; // encoded, as it stands in the file
inline constexpr int MaxCards = 10000;
inline constexpr int MaxNumbersPerCard = 64;

// The contacts of data in file order. Cards without UID are named idPrefix, or idPrefix followed by "#" and the
// card's position when the file holds more than one. withPhotos keeps the photos' bytes.
bool read(const QByteArray &data, const QString &idPrefix, bool withPhotos, QList<VCardContact> *contacts);

// A vCard 3.0 text of one contact (UID, N, FN, ORG, TEL).
QByteArray write(const VCardContact &contact);

} // namespace VCardReader
