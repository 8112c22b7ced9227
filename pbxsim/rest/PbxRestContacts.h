#pragma once

#include <QMap>
#include <QString>
#include <nlohmann/json.hpp>

// The simulated server's address-book pages (GET /contacts): contacts filtered by tag (ID or name) and by search
// terms (every blank-separated term found, ignoring case, in a value of the contact), sorted by family name (then
// given name, company, ID; "sort" may name "givenname" or "company"; "sortdirection" ASC or DESC), in pages of
// "pagesize" (50 when absent). Each row carries one value per column of the scheme's summary block and of its
// phone-number block (looked up by display key, "" when the contact has none) and the contact's internal number in
// additionalValues["INTERNAL_NUMBER"]; the page carries both schemas.
namespace PbxRestContacts {

nlohmann::json contactPage(const nlohmann::json &data, const QMap<QString, QString> &query);

} // namespace PbxRestContacts
