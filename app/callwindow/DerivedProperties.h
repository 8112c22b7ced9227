#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QObject>
#include <QSet>
#include <QVariant>
#include <functional>
#include <vector>

// The derived properties of a call window's view model, announced whenever their values change. A view model
// derives what it shows from its own record and from sources outside it: the call model (the other calls, the
// softphone call matched to a call, missed calls, connected dates), the CCBS bookings, the conference rooms, the
// connection manager's data of the user (primary phone, permissions, name, picture, mailboxes, the state) and the
// softphone (its calls, registration and mute). This object watches all of them for its view model; once per turn
// of the event loop after any of them changed, it runs the view model's refresh (for values the view model keeps
// itself) and announces each listed property whose value is not the one last announced. The view model calls
// announce() itself when it takes a new record.
//
// Main thread only; a child of its view model.
class DerivedProperties : public QObject {
    Q_OBJECT
public:
    // names: properties of viewModel with a NOTIFY signal, in the order their changes are announced; their values
    // now count as announced. refresh: run before the values are compared after an outside change.
    DerivedProperties(QObject *viewModel, const QList<QByteArray> &names, std::function<void()> refresh = {});

    // Announces the change of every listed property whose value changed, and of those named in also whatever
    // their values; a signal shared by several properties is emitted once.
    void announce(const QSet<QByteArray> &also = {});
    // An outside source may have changed: the refresh and the announcements follow in the next turn.
    void sourcesChanged();

private:
    struct Entry {
        QByteArray name;
        QMetaProperty property;
        QVariant value;
    };
    void watchSources();
    void sourcesDidChange();

    QObject *m_viewModel;
    std::vector<Entry> m_entries;
    std::function<void()> m_refresh;
    bool m_pending = false;
};
