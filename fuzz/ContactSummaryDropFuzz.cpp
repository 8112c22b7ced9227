// libFuzzer target over contact-summary drag data from other programs: any bytes as the data of the contact-summary
// type. Checks that what is accepted writes back to data that reads as the same row.
#include "ContactSummaryValues.h"
#include "FuzzCheck.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const ContactSummary::Ptr row =
        ContactSummaryValues::contactSummaryFromPropertyListData(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    if (!row)
        return 0;
    const ContactSummary::Ptr again =
        ContactSummaryValues::contactSummaryFromPropertyListData(ContactSummaryValues::propertyListData(*row));
    fuzzCheck(again && again->encode() == row->encode(), "a row does not survive writing");
    return 0;
}
