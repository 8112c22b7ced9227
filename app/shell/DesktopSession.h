#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>

// The one running instance on the session bus: the first process registers the service; a later one hands its
// arguments to it and quits. Without a session bus every process runs on its own (logged).
class SingleInstance : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.tolvanex.Client")
public:
    static constexpr const char *ServiceName = "com.tolvanex.Client";
    static constexpr const char *ObjectPath = "/com/tolvanex/Client";

    explicit SingleInstance(QObject *parent = nullptr);

    // True when this process is the one instance (or no session bus is there). Otherwise hands arguments to the
    // running instance and answers false.
    bool claim(const QStringList &arguments);

public slots:
    Q_SCRIPTABLE void HandleArguments(const QStringList &arguments);

signals:
    void argumentsReceived(const QStringList &arguments);
};

// Sleep, wake and session switching, from logind on the system bus.
class SessionMonitor : public QObject {
    Q_OBJECT
public:
    explicit SessionMonitor(QObject *parent = nullptr);

signals:
    void powerChanged(bool willSleep);
    void sessionActiveChanged(bool active);

private slots:
    void prepareForSleep(bool start);
    void sessionPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);
};
