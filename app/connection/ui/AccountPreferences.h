#pragma once

#include "Editable.h"
#include "ServerPreferences.h"

#include <QWidget>

class QLabel;
class QFrame;

// The "Account" preferences pane: the logged-in user's data editor (shown only while connected) above the
// server part. The user-data editor is supplied by the application; without one the pane shows an empty
// editor with no unsaved changes.
//
// Lives on the main thread.
class AccountPreferences : public QWidget, public Editable {
    Q_OBJECT
public:
    // userData: the user-data editor's view; userDataEditable: its unsaved-changes interface (both may be null).
    AccountPreferences(CredentialsProtocol *credentials, ServerPreferences::ConnectionState connection,
                       QWidget *userData = nullptr, Editable *userDataEditable = nullptr, QWidget *parent = nullptr);

    QString title() const { return tr("Account"); }
    ServerPreferences *serverPreferencesViewController() const { return m_server; }
    QWidget *userDataView() const { return m_userData; }
    bool isUserDataHidden() const { return m_userDataHidden; }

    bool isEdited() const override;
    void shouldClose(std::function<void(bool)> completion) override;

private:
    void setUserDataHidden(bool hidden);

    ServerPreferences::ConnectionState m_connection;
    QWidget *m_userData;
    Editable *m_userDataEditable;
    ServerPreferences *m_server;
    QLabel *m_userDataLabel;
    QFrame *m_separator;
    QLabel *m_serverLabel;
    bool m_userDataHidden = false;
};
