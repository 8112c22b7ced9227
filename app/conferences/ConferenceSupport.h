#pragma once

#include "Account.h"
#include "Error.h"
#include "ManagedConferenceParticipant.h"

#include <QDateTime>
#include <QString>
#include <nlohmann/json.hpp> // the models hold JSON members

class TVXRESTAPI;

// What the conference classes share: the REST facade of the program, the wire constants, the millisecond times of
// the server, and which accounts are users. A contact's numbers, addresses and row titles come from the contacts'
// ContactSummaryValues. Main thread.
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

// The failure of resolving one chosen participant, as the add sheet shows it: its title stays the error's, its text
// says who could not be added and why ("Miller, Robin (2002) could not be added (not found)."), then what the
// server said when that says more. Domain, code and the rest of its user info stay.
Error participantError(const QString &participant, const Error &error);

// Server milliseconds as a date and back (whole seconds, truncated toward zero, times 1000), through the
// lists' TVXJavaMillisValueTransformer.
QDateTime dateFromMillis(qint64 millis);
qint64 millisFromDate(const QDateTime &date);

} // namespace ConferenceSupport
