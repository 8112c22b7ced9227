#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <memory>

#include "TVXBusylightStateValueTransformer.h"

class BusyLight;
class ConnectionManager;

// Shows the user's telephony state on the busylight: every assignment of state announces its colour to the driver
// ("setColor", synchronously), even when the state has not changed. Starts the driver's thread; when a light is
// plugged in it announces the current colour again at once. Bound to the connection manager's user state through
// TVXBusylightStateValueTransformer; at its end the light goes off.
//
// Main thread.
class TVXBusylightController : public QObject {
    Q_OBJECT
    Q_PROPERTY(quint64 state READ state WRITE setState NOTIFY stateChanged)
public:
    static constexpr const char *ConnectedLogLine = "Busylight connected.";

    // Owns the driver and starts its thread (polling for devices every pollIntervalMs).
    explicit TVXBusylightController(std::unique_ptr<BusyLight> driver, int pollIntervalMs = 1000, QObject *parent = nullptr);
    ~TVXBusylightController() override;

    quint64 state() const { return m_state; }
    void setState(quint64 state);
    BusyLight *driver() const { return m_driver.get(); }

    // The colour of a light state.
    static QString colorOf(quint64 state);

    // state follows the manager's user state from now on (set at once); unbind() ends that.
    void bind(ConnectionManager *manager);
    void unbind();

signals:
    void stateChanged(quint64 state);

private:
    std::unique_ptr<BusyLight> m_driver;
    quint64 m_state = 0;
    QPointer<ConnectionManager> m_boundManager;
    QMetaObject::Connection m_binding;
    TVXBusylightStateValueTransformer m_transformer;
};
