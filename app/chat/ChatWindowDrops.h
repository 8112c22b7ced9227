#pragma once

#include <QString>
#include <QVariantList>
#include <optional>

class QMimeData;

// What a drop on the chat window starts: a chat with the person of a dropped function key or with the other party
// of a dropped call. Keys without a chat address, unknown keys and the keys of the user's own groups (a key whose
// ID without its first character is one of the group settings' IDs) are refused, and so are unknown calls and
// calls without a chat address. A function key is tried first.
namespace ChatWindowDrops {

struct Target {
    QString jabberID;
    QString title; // "Start Chat with %1"
};

// keyID as the drag carries it; groupSettings as the connection manager holds them.
std::optional<Target> targetForFunctionKey(const QString &keyID, const QString &chatID, const QString &name,
                                           const QVariantList &groupSettings);
// A call as the call model holds it (none when unknown).
std::optional<Target> targetForCall(const std::optional<QVariantMap> &call);
// The drop's target, the key looked up with the function-key controller, the call with the call model; none
// when refused.
std::optional<Target> targetFor(const QMimeData *data);

} // namespace ChatWindowDrops
