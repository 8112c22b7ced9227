/*
 * Picks the stored call-response records marked for menus in two passes: the first gives up with
 * an empty list if one entry is not a record, the second collects the marked ones.
 */
#include "CallResponseURLMenu.h"

#include "CallWindowSettingsKeys.h"
#include "Settings.h"

QList<QVariantMap> TVXCallResponseURLsShownInMenu(Settings *settings)
{
    QList<QVariantMap> configs;
    if (!settings)
        return configs;
    const QVariantList list = settings->arrayForKey(QString::fromLatin1(CallWindowSettingsKeys::BrowserCallResponseURLs));
    for (const QVariant &entry : list)
        if (entry.userType() != QMetaType::QVariantMap)
            return {};
    for (const QVariant &entry : list) {
        const QVariant show = entry.toMap().value(QStringLiteral("showInMenu"));
        // The type is tested before the value, since a variant would also convert text: the string
        // "1" is not shown, nor is the number 2.
        const bool shown = show.userType() == QMetaType::Bool ? show.toBool()
                           : (show.userType() == QMetaType::Int || show.userType() == QMetaType::LongLong ||
                              show.userType() == QMetaType::Double)
                               ? show.toDouble() == 1
                               : false;
        if (shown)
            configs.append(entry.toMap());
    }
    return configs;
}
