#pragma once

#include "ServiceProtocols.h"
#include "YXPDelegates.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

class ConnectionManager;

// The one holder of the user's redirect settings (records as the server delivers them): loaded at every arrival
// at connection state 2, replaced whole by each load and by the server's "redirectSettingsChanged" event, kept as
// they are in every other state. setRedirectSetting() stores one setting; the server's event brings the new list,
// and a failed save reloads, so the local state falls back to the server's. Every replacement is announced as
// settingsChanged and as RedirectSettingsDidChangeNotification.
//
// Main thread only.
class TVXRedirectSettingsController : public QObject,
                                      public RedirectSettingsControllerProtocol,
                                      public YXPRedirectEventsDelegate {
    Q_OBJECT
    Q_PROPERTY(QVariantList redirectSettings READ redirectSettings NOTIFY settingsChanged)
public:
    explicit TVXRedirectSettingsController(ConnectionManager *manager = nullptr, QObject *parent = nullptr);
    ~TVXRedirectSettingsController() override;

    QVariantList redirectSettings() const override { return m_redirectSettings; }
    void setRedirectSetting(const QVariantMap &setting) override;
    void loadRedirectSettings();

    // YXPRedirectEventsDelegate
    void redirectSettingsChanged(const QVariantList &settings) override;

signals:
    void settingsChanged();

private:
    void connectionStateChanged();
    void replaceSettings(const QVariantList &settings);

    QPointer<ConnectionManager> m_manager;
    QVariantList m_redirectSettings;
};
