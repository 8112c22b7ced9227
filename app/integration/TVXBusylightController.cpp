/*
 * Turns a telephony state into a colour and posts it to the light's driver as a notification. The
 * state comes from setState directly or, after bind, from the connection manager each time its
 * user state changes. A newly connected device makes the current state be posted again. The
 * destructor relies on a fixed order so that the light goes off before the driver stops.
 */
#include "TVXBusylightController.h"

#include "BusyLight.h"
#include "ConnectionManager.h"
#include "Log.h"
#include "LogSite.h"
#include "NotificationCenter.h"

TVXBusylightController::TVXBusylightController(std::unique_ptr<BusyLight> driver, int pollIntervalMs, QObject *parent)
    : QObject(parent), m_driver(std::move(driver))
{
    m_driver->start(pollIntervalMs);
    // Posted on the driver's thread; the colour is announced from the main thread.
    NotificationCenter::defaultCenter()->addObserver(this, QString::fromLatin1(BusyLight::DeviceConnectedNotification),
                                                     m_driver.get(), [this, site = TVX_LOG_SITE](const Notification &) {
                                                         // Queued to this object's thread, since the observer
                                                         // may run on the driver's; Qt drops the call if this
                                                         // object is destroyed first.
                                                         QMetaObject::invokeMethod(
                                                             this,
                                                             [this, site] {
                                                                 site.logDebug("{}", ConnectedLogLine);
                                                                 // Assigning the same state posts the colour again
                                                                 // but emits no stateChanged.
                                                                 setState(m_state);
                                                             },
                                                             Qt::QueuedConnection);
                                                     });
}

TVXBusylightController::~TVXBusylightController()
{
    // Unbinding first keeps a late user state from lighting the lamp again, and the off colour
    // must be posted while the driver still runs.
    unbind();
    setState(0);
    NotificationCenter::defaultCenter()->removeObserver(this);
    m_driver->stop();
}

QString TVXBusylightController::colorOf(quint64 state)
{
    switch (TVXBusylightControllerState(state)) {
    case TVXBusylightControllerState::active:
    case TVXBusylightControllerState::doNotDisturb:
        return QStringLiteral("red");
    case TVXBusylightControllerState::ringing:
        return QStringLiteral("F59B00");
    case TVXBusylightControllerState::queuePause:
        return QStringLiteral("blue");
    case TVXBusylightControllerState::off:
        break;
    }
    // Also reached by numbers outside the enum: 7 matches no case and gives "off".
    return QStringLiteral("off");
}

void TVXBusylightController::setState(quint64 state)
{
    const bool changed = m_state != state;
    m_state = state;
    NotificationCenter::defaultCenter()->post(QString::fromLatin1(BusyLight::SetColorNotification), m_driver.get(),
                                              {{QString::fromLatin1(BusyLight::NewColorKey), colorOf(state)}});
    if (changed)
        emit stateChanged(state);
}

void TVXBusylightController::bind(ConnectionManager *manager)
{
    // Ends an earlier binding, so that two managers never drive the light together. With a null
    // manager the state stays as it was.
    unbind();
    m_boundManager = manager;
    if (!manager)
        return;
    auto follow = [this] {
        if (m_boundManager)
            setState(m_transformer.transformedValue(m_boundManager->userState()).toULongLong());
    };
    m_binding = connect(manager, &ConnectionManager::userStateDidChange, this, follow);
    follow();
}

void TVXBusylightController::unbind()
{
    // Harmless when nothing was bound: disconnecting an empty connection only returns false.
    disconnect(m_binding);
    m_boundManager.clear();
}
