#pragma once

#include "FunctionKey.h"

#include <QList>
#include <QString>
#include <nlohmann/json.hpp> // the models hold JSON members

class ManagedConferenceParticipant;

// The fifteen key kinds the editor knows, in the order its palette, kind pop-up and tabs list them, and their
// display names (the raw string looked up in the "FunctionKeysEditing" texts; an unknown kind shows its raw string).
// Kinds compare by their raw strings only.
namespace FunctionKeyKinds {

using Kind = FunctionKey::FunctionKeyType;

QList<Kind> allCases();
QString displayName(const Kind &kind);
// The shown name of a forwarding condition, call list or address-book action by its raw value (comment: the texts'
// group, as "Forward types"); a value without a name shows its raw value.
QString valueDisplayName(const QString &raw, const char *comment);
// The three forwarding conditions a forwarding key offers, whatever the server lists: "ALWAYS", "BUSY", "TIMEOUT".
QList<FunctionKey::ForwardType> forwardTypes();
// BUSYLAMPFIELD and QUICKDIAL share one tile design; every other kind the other one.
bool isBLFOrQuickDial(const Kind &kind);

} // namespace FunctionKeyKinds

// A participant of a managed conference who is a user of the server (userID is not 0).
bool isUser(const ManagedConferenceParticipant &participant);
