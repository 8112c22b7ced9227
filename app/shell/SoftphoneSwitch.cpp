/*
 * Follows one setting and one registration signal. observe() connects both, then runs
 * switchChanged() by hand so that a value stored earlier takes effect too; call it once, as a
 * second call would connect everything again. accountStatusChanged() turns a successful
 * registration into the choice of primary phone. The other two methods look the softphone up when
 * called and answer false where there is none.
 */
#include "SoftphoneSwitch.h"

#include "CallServices.h"
#include "ClientContext.h"
#include "ConnectionManager.h"
#include "Log.h"
#include "LogSite.h"
#include "PrimaryPhoneMenu.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "SettingsKeys.h"
#include "TVXSIPCall.h"
#include "TVXSIPController.h"

SoftphoneSwitch::SoftphoneSwitch(ClientContext &context, ConnectionManager *connectionManager, Settings *settings,
                                 PrimaryPhoneMenu *phones, QObject *parent)
    : QObject(parent), m_context(context), m_connectionManager(connectionManager), m_settings(settings), m_phones(phones)
{
}

void SoftphoneSwitch::observe()
{
    if (auto *softphone = m_context.service<TVXSIPController>()) {
        // Queued, so the handler runs from the event loop and not inside the softphone's own
        // emitting code.
        QObject::connect(softphone, &TVXSIPController::accountStatusChanged, this, &SoftphoneSwitch::accountStatusChanged,
                         Qt::QueuedConnection);
    }
    QObject::connect(m_settings, &Settings::valueChanged, this, [this](const QString &key) {
        if (key == QLatin1String(SettingsKeys::SIPEnabled))
            switchChanged();
    });
    switchChanged();
}

void SoftphoneSwitch::accountStatusChanged(int status)
{
    if (status != 200 || !m_settings->boolForKey(SettingsKeys::SelectSoftPhoneAsPrimaryPhoneOnLogin))
        return;
    const auto *softphone = m_context.service<SIPCallControlProtocol>();
    const std::optional<QString> user = softphone ? softphone->userName() : std::nullopt;
    // A user name of 1001 selects the phone SIP/1001; without a name the primary phone stays as it
    // is.
    if (user)
        m_phones->setPrimaryPhoneWithID(QStringLiteral("SIP/") + *user);
}

void SoftphoneSwitch::switchChanged()
{
    SIPControllerProtocol *softphone = ServiceRegistry::sipController();
    if (m_settings->boolForKey(SettingsKeys::SIPEnabled)) {
        TVX_LOG_DEBUG("Soft phone enabled.");
        // Switching on while logged out connects nothing here; only the devices are updated.
        if (m_connectionManager->connectionState() == TVXConnectionStateConnected) {
            // The error can arrive after this method has returned, so the handler carries its log
            // site and does not touch this object.
            m_connectionManager->connectSoftPhone().catchError([site = TVX_LOG_SITE](const Error &error) {
                site.logError("Error connecting the soft phone: {}", error.description());
            });
        }
        if (auto *engine = m_context.service<TVXSIPController>())
            engine->updateDevices();
    } else {
        TVX_LOG_DEBUG("Soft phone disabled.");
        if (softphone)
            softphone->disconnect();
    }
}

bool SoftphoneSwitch::hasActiveCalls() const
{
    const auto *softphone = m_context.service<SIPCallControlProtocol>();
    return softphone && !softphone->activeCalls().isEmpty();
}

bool SoftphoneSwitch::answerRingingCall()
{
    if (auto *softphone = m_context.service<TVXSIPController>()) {
        for (const TVXSIPCallPtr &call : softphone->SIPCalls()) {
            if (call->state() <= TVXSIPCall::Early) {
                softphone->answerCall(call);
                return true;
            }
        }
    }
    return false;
}
