#pragma once

#include "DefaultAPI.h"

#include <nlohmann/json.hpp> // the models hold JSON members

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Display values of the server's address-book records: a title for each row of a list page (chosen once per page
// from its column schema), all phone numbers and all e-mail addresses of a full contact; and a row as drag data.
// Pure: any thread.
namespace ContactSummaryValues {

using TitleFormatter = std::function<QString(const ContactSummary &)>;

// "Berg, Anna (Acme)" when the page's schema has a name and a surname column (a company column is optional),
// else the row's values joined by single blanks.
TitleFormatter summaryTitleFormatter(const ContactList &page);
// Number texts shortest first, equal lengths in ascending order; duplicates stay.
QStringList sortedPhoneNumbers(QStringList numbers);
// The values of the phone, private, office and mobile attributes (no fax), in the order above.
QStringList allPhoneNumbers(const Contact &contact);
// The e-mail attributes' values in block order.
QStringList allEMailAddresses(const Contact &contact);

// The row as the contact-summary drag data (an XML property list of its four fields under the model's coding keys;
// empty when it cannot be written), and back: the one reader of that data, for every drop target. Reading is bounded
// (size, nesting, counts) and checks each field; a missing field or one of another type gives none.
QByteArray propertyListData(const ContactSummary &summary);
ContactSummary::Ptr contactSummaryFromPropertyListData(const QByteArray &data);
inline constexpr qsizetype MaxDragDataBytes = 256 * 1024;
inline constexpr int MaxDragDataDepth = 4;

} // namespace ContactSummaryValues
