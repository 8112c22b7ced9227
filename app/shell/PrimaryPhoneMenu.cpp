/*
 * Fills a menu with the phones known to the connection manager, and turns the choice of one into a
 * request through the YXP module.
 */
#include "PrimaryPhoneMenu.h"

#include "ConnectionManager.h"
#include "Log.h"
#include "LogSite.h"
#include "XMPPYXPModulePromises.h"

#include <QAction>
#include <QMenu>

PrimaryPhoneMenu::PrimaryPhoneMenu(ConnectionManager *connectionManager, QObject *parent)
    : QObject(parent), m_connectionManager(connectionManager)
{
}

void PrimaryPhoneMenu::fillPrimaryPhoneMenu(QMenu *menu)
{
    // Emptied first, so that filling the menu each time it opens does not pile up entries.
    menu->clear();
    const QString primary = m_connectionManager->primaryPhone();
    for (const QString &phone : m_connectionManager->phones()) {
        // The phone is captured by value, as the loop's reference is gone when the action
        // triggers.
        QAction *item = menu->addAction(phone, this, [this, phone] { setPrimaryPhoneWithID(phone); });
        item->setCheckable(true);
        item->setChecked(phone == primary);
    }
    if (menu->isEmpty())
        menu->addAction(tr("No Phones"))->setEnabled(false);
}

void PrimaryPhoneMenu::setPrimaryPhoneWithID(const QString &phoneID)
{
    XMPPYXPModulePromises(m_connectionManager->YXPModule())
        .setPrimaryPhone(phoneID)
        .catchError(
            [site = TVX_LOG_SITE](const Error &error) { site.logError("Error setting primary phone: {}", error.description()); });
}
