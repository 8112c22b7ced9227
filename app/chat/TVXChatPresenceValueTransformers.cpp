/*
 * Both transformers reduce a bound value to a presence string through presenceOf and look that
 * string up. A value of another type becomes an empty string and so takes the same path as an
 * unknown presence. Only the text side can end in an invalid QVariant; the image side puts a grey
 * bubble's name in place of a missing one.
 */
#include "TVXChatPresenceValueTransformers.h"

#include "TVXFunctionKeyView.h"
#include "TVXTheme.h"
#include "YXPConstants.h"

#include <QCoreApplication>
#include <mutex>

// Outside any namespace, as Q_INIT_RESOURCE requires: the images are compiled into this static library.
static void initChatImages()
{
    Q_INIT_RESOURCE(chat_images);
}

namespace {

QString presenceOf(const QVariant &value)
{
    // The type is checked first because toString() would also convert numbers and other types, and
    // 5 would then be looked up as "5".
    return value.userType() == QMetaType::QString || value.userType() == QMetaType::QByteArray ? value.toString() : QString();
}

} // namespace

QString TVXChatPresenceValueTransformer::textForPresence(const QString &chatPresence)
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("TVXChatPresenceValueTransformer", text); };
    if (chatPresence == YXPChatPresenceAvailable || chatPresence == YXPChatPresenceFreeForChat)
        return tr("Available for chat");
    if (chatPresence == YXPChatPresenceAway || chatPresence == YXPChatPresenceExtendedAway)
        return tr("Not available for chat");
    if (chatPresence == YXPChatPresenceDoNotDisturb)
        return tr("Do not disturb");
    return {};
}

QVariant TVXChatPresenceValueTransformer::transformedValue(const QVariant &value)
{
    const QString text = textForPresence(presenceOf(value));
    // A QVariant holding an empty QString is still valid, so an invalid one is returned for
    // callers that test isValid().
    return text.isEmpty() ? QVariant() : QVariant(text);
}

QString TVXChatStatusImageValueTransformer::imageNameForPresence(const QString &chatPresence)
{
    const QString name = TVXFunctionKeyView::chatPresenceImageName(chatPresence);
    return name.isEmpty() ? QStringLiteral("icon_bubble_grey") : name;
}

QImage TVXChatStatusImageValueTransformer::image(const QString &name)
{
    // Resources in a static library have to be registered by hand before the first lookup.
    // call_once does it a single time, even when several threads ask for an image together.
    static std::once_flag once;
    std::call_once(once, initChatImages);
    return TVXThemeImage(name);
}

QImage TVXChatStatusImageValueTransformer::imageForPresence(const QString &chatPresence)
{
    return image(imageNameForPresence(chatPresence));
}

QVariant TVXChatStatusImageValueTransformer::transformedValue(const QVariant &value)
{
    return imageForPresence(presenceOf(value));
}
