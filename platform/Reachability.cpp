/*
 * Probes a host by a timer-driven, asynchronous name lookup and compares the addresses found with
 * the machine's running interfaces. The timer doubles as the "notifier is on" flag, and
 * m_lookupId, -1 when idle, keeps lookups from overlapping.
 */
#include "Reachability.h"

#include "NotificationCenter.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>

namespace {

bool hasUsableInterface(bool loopback)
{
    for (const QNetworkInterface &i : QNetworkInterface::allInterfaces()) {
        const auto flags = i.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning))
            continue;
        // An interface without an address cannot carry traffic, so it does not count even when it
        // is up.
        if (bool(flags & QNetworkInterface::IsLoopBack) == loopback && !i.addressEntries().isEmpty())
            return true;
    }
    return false;
}

} // namespace

Reachability::Reachability(const QString &host, QObject *parent) : QObject(parent), m_host(host)
{
    m_timer.setInterval(10000);
    connect(&m_timer, &QTimer::timeout, this, &Reachability::probe);
}

void Reachability::setProbeInterval(int msec)
{
    m_timer.setInterval(msec);
}

void Reachability::startNotifier()
{
    if (m_timer.isActive())
        return;
    // The timer must run before the probe, because the lookup's answer is dropped while the timer
    // is inactive.
    m_timer.start();
    probe();
}

void Reachability::stopNotifier()
{
    m_timer.stop();
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(m_lookupId);
        // Without this reset the next startNotifier() would take the aborted lookup for a running
        // one and never probe.
        m_lookupId = -1;
    }
}

void Reachability::probe()
{
    if (m_lookupId >= 0)
        return; // the previous lookup is still running
    if (m_host.isEmpty()) {
        setReachable(false);
        emit probed(false);
        return;
    }
    m_lookupId = QHostInfo::lookupHost(m_host, this, [this](const QHostInfo &info) {
        m_lookupId = -1;
        if (!m_timer.isActive())
            return;
        bool reachable = false;
        if (info.error() == QHostInfo::NoError) {
            for (const QHostAddress &a : info.addresses())
                reachable = reachable || hasUsableInterface(a.isLoopback());
        }
        setReachable(reachable);
        emit probed(reachable);
    });
}

void Reachability::setReachable(bool reachable)
{
    // The answer starts as false, so a failed first probe emits probed(false) but no change.
    if (reachable == m_reachable)
        return;
    m_reachable = reachable;
    emit reachabilityChanged(reachable);
    NotificationCenter::defaultCenter()->post(QString::fromLatin1(ChangedNotification), this);
}
