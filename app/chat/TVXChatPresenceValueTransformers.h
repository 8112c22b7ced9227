#pragma once

#include <QImage>
#include <QString>
#include <QVariant>

// Values the presence views bind to: a chat presence of the server's user state ("AVAILABLE", "AWAY", ...) as a
// text and as a status bubble. One way only; anything that is not a known presence string gives no text and the
// grey bubble.
class TVXChatPresenceValueTransformer {
public:
    // "Available for chat", "Not available for chat", "Do not disturb" (translated); none otherwise.
    static QString textForPresence(const QString &chatPresence);
    // A string value as above; an invalid QVariant where there is no text or the value is not a string.
    static QVariant transformedValue(const QVariant &value);
};

class TVXChatStatusImageValueTransformer {
public:
    // "icon_bubble_available", "icon_bubble_away", "icon_bubble_dnd", else "icon_bubble_grey".
    static QString imageNameForPresence(const QString &chatPresence);
    static QImage imageForPresence(const QString &chatPresence);
    // A theme image by name, the chat's own bubbles included.
    static QImage image(const QString &name);
    // A QImage value.
    static QVariant transformedValue(const QVariant &value);
};
