/*
 * Holds a local copy of the redirect settings and announces every replacement of it. The copy is
 * filled through replaceSettings(), either from the reply to a fetch, started when the connection
 * is up, or from a change the YXP module delivers to its delegate. Writes go to the module without
 * touching the copy.
 */
#include "TVXRedirectSettingsController.h"

#include "ConnectionManager.h"
#include "DispatchQueue.h"
#include "Log.h"
#include "LogSite.h"
#include "NotificationCenter.h"
#include "ServiceRegistry.h"
#include "XMPPYXPModule.h"
#include "XMPPYXPModulePromises.h"

TVXRedirectSettingsController::TVXRedirectSettingsController(ConnectionManager *manager, QObject *parent)
    : QObject(parent), m_manager(manager ? manager : ServiceRegistry::connectionManager())
{
    if (m_manager) {
        if (m_manager->YXPModule())
            m_manager->YXPModule()->addDelegate(this, DispatchQueue::main());
        connect(m_manager, &ConnectionManager::connectionStateChanged, this,
                &TVXRedirectSettingsController::connectionStateChanged);
    }
    // The signal reports only later changes, so a controller created while already connected
    // starts its first load here.
    connectionStateChanged();
}

TVXRedirectSettingsController::~TVXRedirectSettingsController()
{
    if (m_manager && m_manager->YXPModule())
        m_manager->YXPModule()->removeDelegate(this);
}

void TVXRedirectSettingsController::connectionStateChanged()
{
    if (m_manager && m_manager->connectionState() == TVXConnectionStateConnected)
        loadRedirectSettings();
}

void TVXRedirectSettingsController::loadRedirectSettings()
{
    if (!m_manager)
        return;
    QPointer<TVXRedirectSettingsController> self(this);
    XMPPYXPModulePromises(m_manager->YXPModule())
        .getRedirectSettings(QString(), QString(), QString(), QString())
        .then([self](const QVariant &settings) {
            // A reply that can't convert to a list becomes an empty one and clears the settings; a
            // failed fetch leaves the old ones.
            if (self)
                self->replaceSettings(settings.toList());
        })
        .catchError([site = TVX_LOG_SITE](const Error &error) {
            site.logError("Error getting redirect settings: {}", error.description());
        });
}

void TVXRedirectSettingsController::setRedirectSetting(const QVariantMap &setting)
{
    if (!m_manager)
        return;
    QPointer<TVXRedirectSettingsController> self(this);
    XMPPYXPModulePromises(m_manager->YXPModule())
        .setRedirectSetting(setting)
        .catchError([self, site = TVX_LOG_SITE](const Error &error) {
            site.logError("Error setting redirect setting: {}", error.description());
            // The reload ends in settingsChanged(), which lets listeners return from the rejected
            // value to the server's.
            if (self)
                self->loadRedirectSettings();
        });
}

void TVXRedirectSettingsController::redirectSettingsChanged(const QVariantList &settings)
{
    TVX_LOG_DEBUG("{} redirectSettings: {}", "redirectSettingsChanged", settings.size());
    replaceSettings(settings);
}

void TVXRedirectSettingsController::replaceSettings(const QVariantList &settings)
{
    QVariantList records;
    // Entries that aren't maps are dropped and the order is kept: map, string, map leaves two
    // records.
    for (const QVariant &setting : settings)
        if (setting.userType() == QMetaType::QVariantMap)
            records.append(setting);
    // Stored before the signal and the notification, so handlers reading the settings see the new
    // list; both go out even when nothing differs.
    m_redirectSettings = records;
    emit settingsChanged();
    NotificationCenter::defaultCenter()->post(QString::fromLatin1(RedirectSettingsDidChangeNotification), this);
}
