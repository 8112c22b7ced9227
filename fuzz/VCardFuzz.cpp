// libFuzzer target over the vCard reader of the user's own address book: any bytes as one .vcf file. Checks the
// bounds on cards, numbers and photos, and that a card written back reads as the same contact.
#include "FuzzCheck.h"
#include "VCardReader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QList<VCardContact> contacts;
    const bool read =
        VCardReader::read(QByteArray(reinterpret_cast<const char *>(data), int(size)), QStringLiteral("f.vcf"), true, &contacts);
    fuzzCheck(read || contacts.isEmpty(), "contacts from an unreadable file");
    fuzzCheck(contacts.size() <= VCardReader::MaxCards, "more cards than the bound");
    for (const VCardContact &contact : contacts) {
        fuzzCheck(contact.contact.phoneNumbers.size() <= VCardReader::MaxNumbersPerCard, "more numbers than the bound");
        fuzzCheck(contact.contact.phoneLabels.size() == contact.contact.phoneNumbers.size(), "a number without its label");
        fuzzCheck(contact.photo.size() <= VCardReader::MaxPhotoBytes, "a photo over its bound");
        fuzzCheck(!contact.contact.identifier.isEmpty(), "a contact without identifier");
    }
    if (!contacts.isEmpty()) {
        QList<VCardContact> again;
        fuzzCheck(VCardReader::read(VCardReader::write(contacts.first()), QStringLiteral("g.vcf"), false, &again) &&
                      again.size() == 1,
                  "a written card does not read back");
        fuzzCheck(again.first().contact.phoneNumbers.size() == contacts.first().contact.phoneNumbers.size(),
                  "numbers lost in writing");
    }
    return 0;
}
