#pragma once

#include "ContactSummary.h"

#include <nlohmann/json.hpp> // the models hold JSON members

#include <QByteArray>
#include <optional>

// A contact row as property-list data, for the pasteboard (a dragged address-book row) and back. The four coding
// keys of the model ("additionalValues", "id", "phoneNumberValues", "summaryValues") are the dictionary's keys.
// Reading goes through the bounded property-list reader and checks every field's type; anything else gives none.
// Pure functions: any thread.
namespace ContactSummaryPropertyList {

std::optional<QByteArray> propertyListData(const ContactSummary &summary);
ContactSummary::Ptr fromPropertyListData(const QByteArray &data);

} // namespace ContactSummaryPropertyList
