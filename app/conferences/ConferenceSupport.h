#pragma once

#include "Account.h"
#include "Contact.h"
#include "ContactList.h"
#include "ContactSummary.h"
#include "ManagedConferenceParticipant.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <nlohmann/json.hpp> // the models hold JSON members

class TVXRESTAPI;

// What the conference classes share: the REST facade of the program, the wire constants, the millisecond times of
// the server, and the few readings of REST models that the conferences need (accounts that are users, a contact's
// numbers and addresses, a contact row's title, the order of number choices). Main thread.
namespace ConferenceSupport {

// The program's REST facade (from the program's context).
TVXRESTAPI *rest();

// Texts of the conference windows.
inline constexpr const char *TranslationContext = "Conferences";
QString text(const char *english);

// The user id of a participant who is not a server user.
inline constexpr qint64 noUserID = 0;
// The service of the numbers a participant can be called on.
inline constexpr qint64 ParticipantNumberService = 1;

// A server user (USER or REMOTE_USER); groups are not.
bool isUser(const Account &account);

// Server milliseconds as a date and back (whole seconds, truncated toward zero, times 1000), through the
// lists' TVXJavaMillisValueTransformer.
QDateTime dateFromMillis(qint64 millis);
qint64 millisFromDate(const QDateTime &date);

// Number texts with fewer characters first, equal lengths in ascending text order.
QStringList sortedPhoneNumbers(QStringList numbers);
// The values of the contact's phone-number attributes (phone, private, office, mobile), sorted as above, empty
// ones left out.
QStringList allPhoneNumbers(const Contact &contact);
// The values of the contact's e-mail attributes in block and attribute order, empty ones left out.
QStringList allEMailAddresses(const Contact &contact);
// The title of a row of list: "Name Surname (Company)" when its summary schema has name and surname columns,
// else the summary values joined by blanks.
std::function<QString(const ContactSummary &)> summaryTitleFormatter(const ContactList &list);

} // namespace ConferenceSupport
