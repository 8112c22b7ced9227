// libFuzzer target over the server address book's answers: any bytes as a contact page (an object with "contacts")
// or a full contact, through the models' decoder and the display values (row titles by the page's schema, phone
// numbers, e-mail addresses). Checks that titles are made for every row and that the phone numbers come sorted.
#include "ContactSummaryValues.h"
#include "FuzzCheck.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const nlohmann::json json =
        nlohmann::json::parse(reinterpret_cast<const char *>(data), reinterpret_cast<const char *>(data) + size, nullptr, false);
    if (json.is_discarded())
        return 0;
    if (const ContactList::Ptr page = ContactList::decode(json)) {
        const auto title = ContactSummaryValues::summaryTitleFormatter(*page);
        for (const auto &row : page->contacts())
            if (row)
                title(*row);
    }
    if (const Contact::Ptr contact = Contact::decode(json)) {
        const QStringList numbers = ContactSummaryValues::allPhoneNumbers(*contact);
        for (int i = 1; i < numbers.size(); ++i)
            fuzzCheck(numbers[i - 1].size() <= numbers[i].size(), "phone numbers not shortest first");
        ContactSummaryValues::allEMailAddresses(*contact);
    }
    return 0;
}
