#pragma once

#include "ServiceRegistry.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <functional>

class ConnectionManager;
class RedirectSettingsControllerProtocol;
class Settings;

// The quick access bar's view models: what its parts show and do, without a widget. Each follows the connection
// manager it is given (the service registry's when none) and announces only what changed.
//
// Main thread only.

// The bar itself: which parts the user has hidden (the settings key "<identifier>Hidden", absent meaning shown).
class TVXQuickAccessBarViewModel : public QObject {
    Q_OBJECT
public:
    TVXQuickAccessBarViewModel(const QStringList &hideableIdentifiers, Settings *settings, QObject *parent = nullptr);

    static QString hiddenKey(const QString &identifier);
    QStringList hideableIdentifiers() const { return m_identifiers; }
    bool isHidden(const QString &identifier) const;
    // Hides a shown part, shows a hidden one (the menu's toggle).
    void toggleHidden(const QString &identifier);

signals:
    void hiddenChanged(const QString &identifier);

private:
    Settings *m_settings;
    QStringList m_identifiers;
};

// The status part: the user's name, primary phone, telephony and chat state, presence message, do-not-disturb and
// all-redirected markers and avatar; the message and the menus work only while connected (state 2).
class TVXQABStatusViewModel : public QObject, public YXPModuleInjectable {
    Q_OBJECT
    Q_PROPERTY(QString userName READ userName NOTIFY userNameChanged)
    Q_PROPERTY(QString primaryPhone READ primaryPhone NOTIFY primaryPhoneChanged)
    Q_PROPERTY(QString phoneStatusImageName READ phoneStatusImageName NOTIFY phoneStatusImageNameChanged)
    Q_PROPERTY(QString chatPresence READ chatPresence NOTIFY chatPresenceChanged)
    Q_PROPERTY(QString chatPresenceMessage READ chatPresenceMessage NOTIFY chatPresenceMessageChanged)
    Q_PROPERTY(bool doNotDisturb READ isDoNotDisturb NOTIFY doNotDisturbChanged)
    Q_PROPERTY(bool allRedirected READ isAllRedirected NOTIFY allRedirectedChanged)
    Q_PROPERTY(QImage avatar READ avatar NOTIFY avatarChanged)
    Q_PROPERTY(bool connected READ isConnected NOTIFY connectedChanged)
public:
    explicit TVXQABStatusViewModel(ConnectionManager *manager = nullptr, QObject *parent = nullptr);

    QString userName() const { return m_userName; }
    QString primaryPhone() const { return m_primaryPhone; }
    QString phoneStatusImageName() const { return m_phoneStatusImageName; }
    QString chatPresence() const { return m_chatPresence; }
    // The presence's tool tip and the message field's placeholder (the presence's own text key).
    QString chatPresenceToolTip() const { return chatPresenceToolTip(m_chatPresence); }
    QString chatPresencePlaceholder() const;
    QString chatPresenceMessage() const { return m_chatPresenceMessage; }
    bool isDoNotDisturb() const { return m_doNotDisturb; }
    bool isAllRedirected() const { return m_allRedirected; }
    // The user's avatar; null when there is none.
    QImage avatar() const { return m_avatar; }
    bool isConnected() const { return m_connected; }

    // Sends a new presence message to the server.
    void setChatPresenceMessage(const QString &message);

    // Telephony state to image name; chat presence to its tool-tip text.
    static QString phoneStatusImageName(const QString &telephonyState);
    static QString chatPresenceToolTip(const QString &chatPresence);

signals:
    void userNameChanged();
    void primaryPhoneChanged();
    void phoneStatusImageNameChanged();
    void chatPresenceChanged();
    void chatPresenceMessageChanged();
    void doNotDisturbChanged();
    void allRedirectedChanged();
    void avatarChanged();
    void connectedChanged();

private:
    void userStateChanged();
    void loginDataChanged();
    void avatarImageChanged();
    void connectionStateChanged();

    QPointer<ConnectionManager> m_manager;
    QString m_userName;
    QString m_primaryPhone;
    QString m_phoneStatusImageName;
    QString m_chatPresence;
    QString m_chatPresenceMessage;
    bool m_doNotDisturb = false;
    bool m_allRedirected = false;
    QImage m_avatar;
    bool m_connected = false;
};

// The redirect part: the user's unconditional redirects that have a destination, one switch each, working only
// while connected. A switch stores its setting on the server through the redirect settings' controller (the
// program context's RedirectSettingsControllerProtocol service; none lists nothing), which reloads the list when
// that fails, so the switch falls back to the server's state. The list is read again at each change the controller
// posts.
class TVXQABRedirectViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled NOTIFY enabledChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
public:
    explicit TVXQABRedirectViewModel(ConnectionManager *manager = nullptr, QObject *parent = nullptr);
    ~TVXQABRedirectViewModel() override;

    bool isEnabled() const { return m_enabled; }
    // The listed settings, in the controller's order; a row's text and whether its switch is on.
    QVariantList rows() const { return m_rows; }
    QString rowTitle(int row) const { return transformedValue(m_rows.value(row)); }
    bool isRowOn(int row) const;
    void setRedirectionEnabled(int row, bool enabled);

    // The row text of a redirect setting; empty for anything that is not a setting.
    static QString transformedValue(const QVariant &setting);

signals:
    void enabledChanged();
    void rowsChanged();

private:
    void reload();
    void connectionStateChanged();

    QPointer<ConnectionManager> m_manager;
    bool m_enabled = false;
    QVariantList m_rows;
};

// The button row: which window each button's window shows (its settings key "<window identifier>Visible"), the
// titles switch, the new-voicemail and unread-chat counts and whether chat is permitted; a button toggles its
// window through the shell's window registry.
class TVXQABButtonsViewModel : public QObject, public ChatControllerInjectable {
    Q_OBJECT
    Q_PROPERTY(bool showsText READ showsText WRITE setShowsText NOTIFY showsTextChanged)
    Q_PROPERTY(qlonglong newVoicemailCount READ newVoicemailCount NOTIFY newVoicemailCountChanged)
    Q_PROPERTY(qlonglong unreadChatCount READ unreadChatCount NOTIFY unreadChatCountChanged)
    Q_PROPERTY(bool chatPermitted READ isChatPermitted NOTIFY chatPermittedChanged)
public:
    TVXQABButtonsViewModel(const QStringList &windowIdentifiers, Settings *settings, ConnectionManager *manager = nullptr,
                           QObject *parent = nullptr);
    ~TVXQABButtonsViewModel() override;

    QStringList windowIdentifiers() const { return m_identifiers; }
    static QString visibleKey(const QString &windowIdentifier);
    bool isWindowVisible(int index) const;
    // The button was clicked: its window is toggled.
    void toggleWindow(int index);
    bool showsText() const;
    void setShowsText(bool shows);
    qlonglong newVoicemailCount() const { return m_newVoicemailCount; }
    qlonglong unreadChatCount() const { return m_unreadChatCount; }
    bool isChatPermitted() const { return m_chatPermitted; }

    // Whether a permission list allows chat.
    static bool hasChatPermission(const QVariant &permissions);

signals:
    void showsTextChanged();
    void windowVisibilityChanged(int index);
    void newVoicemailCountChanged();
    void unreadChatCountChanged();
    void chatPermittedChanged();

private:
    void settingChanged(const QString &key);
    void updateCounts();

    QStringList m_identifiers;
    Settings *m_settings;
    QPointer<ConnectionManager> m_manager;
    qlonglong m_newVoicemailCount = 0;
    qlonglong m_unreadChatCount = 0;
    bool m_chatPermitted = false;
};
