#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

// Watches whether one host can be reached: its name resolves and an interface that can carry the traffic is
// up (the loopback interface for loopback addresses). While the notifier runs, the host is probed every
// interval and at every change of the machine's interfaces seen by the probe; each change of the answer
// posts ReachabilityChangedNotification (object: this monitor) on the default NotificationCenter and emits
// reachabilityChanged().
//
// Lives on the main thread.
class Reachability : public QObject {
    Q_OBJECT
public:
    static constexpr const char *ChangedNotification = "ReachabilityChangedNotification";

    explicit Reachability(const QString &host, QObject *parent = nullptr);

    const QString &host() const { return m_host; }
    // The last answer; false until the first probe has finished.
    bool isReachable() const { return m_reachable; }

    void startNotifier();
    void stopNotifier();
    bool isNotifying() const { return m_timer.isActive(); }
    void setProbeInterval(int msec);

signals:
    void reachabilityChanged(bool reachable);
    // After every probe, with its answer (changed or not).
    void probed(bool reachable);

private:
    void probe();
    void setReachable(bool reachable);

    QString m_host;
    bool m_reachable = false;
    int m_lookupId = -1;
    QTimer m_timer;
};
