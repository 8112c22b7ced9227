/*
 * Remembers the last announced value of each listed property and emits the notify signals of those
 * that differ. There are two ways in: the view model calls announce() directly, or a watched
 * source calls sourcesChanged(), which queues one sourcesDidChange() to run the refresh and then
 * announce(). Both compare against the same stored values, so a change announced one way is not
 * repeated by the other.
 */
#include "DerivedProperties.h"

#include "CallConstants.h"
#include "CallControllerProtocol.h"
#include "ConnectionManager.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "ServiceRegistry.h"

#include <QMetaObject>

DerivedProperties::DerivedProperties(QObject *viewModel, const QList<QByteArray> &names, std::function<void()> refresh)
    : QObject(viewModel), m_viewModel(viewModel), m_refresh(std::move(refresh))
{
    // metaObject() is virtual and, inside a constructor, answers for the class being constructed.
    // This object therefore has to be created in the constructor of the class that declares the
    // properties, or later.
    const QMetaObject *meta = viewModel->metaObject();
    for (const QByteArray &name : names) {
        // An unknown name gives index -1 and with it an invalid property, which is logged and
        // skipped.
        const QMetaProperty property = meta->property(meta->indexOfProperty(name.constData()));
        if (!property.isValid() || !property.hasNotifySignal()) {
            TVX_LOG_ERROR("{} has no announced property {}", meta->className(), QString::fromLatin1(name));
            continue;
        }
        // Reading calls the view model's getters right here, so the fields they use must already
        // be set.
        m_entries.push_back({name, property, property.read(viewModel)});
    }
    watchSources();
}

void DerivedProperties::announce(const QSet<QByteArray> &also)
{
    QList<int> emitted;
    for (Entry &entry : m_entries) {
        QVariant value = entry.property.read(m_viewModel);
        // Values may compare equal while just one of them is null; that counts as a change too.
        const bool changed = value != entry.value || value.isNull() != entry.value.isNull();
        // Stored before the signal goes out and before any skip below. A slot that calls
        // announce() again then finds no difference for this entry, and a property sharing an
        // already emitted signal is not reported next time.
        entry.value = std::move(value);
        if (!changed && !also.contains(entry.name))
            continue;
        const QMetaMethod signal = entry.property.notifySignal();
        if (emitted.contains(signal.methodIndex()))
            continue;
        emitted.append(signal.methodIndex());
        signal.invoke(m_viewModel, Qt::DirectConnection);
    }
}

void DerivedProperties::sourcesChanged()
{
    if (m_pending)
        return;
    m_pending = true;
    QMetaObject::invokeMethod(this, &DerivedProperties::sourcesDidChange, Qt::QueuedConnection);
}

void DerivedProperties::sourcesDidChange()
{
    // Cleared before the refresh, so a source change caused by the refresh or by a slot queues
    // another pass instead of being lost.
    m_pending = false;
    if (m_refresh)
        m_refresh();
    announce();
}

void DerivedProperties::watchSources()
{
    NotificationCenter *center = NotificationCenter::defaultCenter();
    for (const QString &name : {CallControllerCallsDidChangeNotification, CCBSCallControllerCCBSCallsDidChangeNotification,
                                ConferenceCallControllerConferenceCallsDidChangeNotification})
        center->addObserver(this, name, [this](const Notification &) { sourcesChanged(); });
    // Services are looked up once, at construction; one that is not registered by then is not
    // watched later.
    if (ConnectionManager *manager = ServiceRegistry::connectionManager()) {
        const auto changed = [this] { sourcesChanged(); };
        connect(manager, &ConnectionManager::connectionStateChanged, this, changed);
        connect(manager, &ConnectionManager::loginDataChanged, this, changed);
        connect(manager, &ConnectionManager::permissionsChanged, this, changed);
        connect(manager, &ConnectionManager::userNameChanged, this, changed);
        connect(manager, &ConnectionManager::avatarImageChanged, this, changed);
    }
    if (CallControllerProtocol *calls = ServiceRegistry::callController())
        if (SIPCallControlProtocol *softphone = calls->sipController())
            softphone->observe(this, [this] { sourcesChanged(); });
}
