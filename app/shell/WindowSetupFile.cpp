/*
 * Turns a window setup into a property-list dictionary and back. Reading is all or nothing: one
 * wrong entry gives no setup, so callers need not check for a half-filled one.
 */
#include "WindowSetupFile.h"

#include "DockingLayoutArchive.h"

namespace WindowSetupFile {

std::optional<WindowSetup> fromDictionary(const QVariantMap &dictionary)
{
    const QVariant area = dictionary.value(QString::fromLatin1(WindowDockingAreaViewKey));
    const QVariant identifiers = dictionary.value(QString::fromLatin1(DockedWindowIdentifiersKey));
    // The exact types are required: QVariant would convert a string to bytes, so toByteArray alone
    // would accept text.
    if (area.userType() != QMetaType::QByteArray || identifiers.userType() != QMetaType::QVariantList)
        return std::nullopt;
    WindowSetup setup;
    setup.dockingArea = area.toByteArray();
    for (const QVariant &identifier : identifiers.toList()) {
        if (identifier.userType() != QMetaType::QString || identifier.toString().isEmpty())
            return std::nullopt;
        setup.dockedWindowIdentifiers.append(identifier.toString());
    }
    // Decoded as a check only; the setup keeps the raw bytes.
    if (!DockingLayoutArchive::decode(setup.dockingArea))
        return std::nullopt;
    return setup;
}

QVariantMap toDictionary(const WindowSetup &setup)
{
    QVariantList identifiers;
    for (const QString &identifier : setup.dockedWindowIdentifiers)
        identifiers.append(identifier);
    return {{QString::fromLatin1(WindowDockingAreaViewKey), setup.dockingArea},
            {QString::fromLatin1(DockedWindowIdentifiersKey), identifiers}};
}

} // namespace WindowSetupFile
