#pragma once

#include "YXPConstants.h"

#include <QVariantMap>

// A colleague's busy-lamp function key as the telephone server's key list carries it: its chat address (empty:
// none) and, when given, the colleague's chat presence.
inline QVariantMap colleagueKey(const char *id, const char *name, const char *chatID, const char *presence = "")
{
    QVariantMap record{{YXPFunctionKeyKeyID, QString::fromLatin1(id)},
                       {YXPFunctionKeyKeyName, QString::fromLatin1(name)},
                       {YXPFunctionKeyKeyState, YXPFunctionKeyStateInactive},
                       {YXPFunctionKeyKeyType, YXPFunctionKeyTypeBusyLampField},
                       {YXPFunctionKeyKeyChatID, QString::fromLatin1(chatID)}};
    if (*presence)
        record.insert(YXPFunctionKeyKeyUserState, QVariantMap{{YXPUserStateKeyChatPresence, QString::fromLatin1(presence)}});
    return record;
}
