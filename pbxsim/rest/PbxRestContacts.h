#pragma once

#include "PbxNumberPlan.h"

#include <QMap>
#include <QString>
#include <QVariantList>
#include <nlohmann/json.hpp>

// The simulated server's address-book pages (GET /contacts): contacts filtered by tag (ID or name) and by search
// terms (every blank-separated term found, ignoring case, in a value of the contact; a term written as a phone number
// also finds the numbers that hold it by the number plan, and a search written as one phone number, blanks and all,
// is one term), sorted by family name (then
// given name, company, ID; "sort" may name "givenname" or "company"; "sortdirection" ASC or DESC), in pages of
// "pagesize" (50 when absent). Each row carries one value per column of the scheme's summary block and of its
// phone-number block (looked up by display key, "" when the contact has none) and the contact's internal number in
// additionalValues["INTERNAL_NUMBER"]; the page carries both schemas.
namespace PbxRestContacts {

nlohmann::json contactPage(const nlohmann::json &data, const QMap<QString, QString> &query,
                           const PbxNumberPlan &plan = PbxNumberPlan());

// The same book as the RPC side's name-or-number key search finds it: one quick-dial key record per contact with a
// number that matches search, named by given and family name (else company), its number the first of its numbers
// that matches a number search, else its first number, else its internal number.
QVariantList searchKeys(const nlohmann::json &data, const QString &search, const PbxNumberPlan &plan);

} // namespace PbxRestContacts
