#pragma once

#include "ServiceRegistry.h"
#include "TVXQuickAccessBarViewController.h"

#include <QImage>
#include <QPointer>
#include <functional>

class ConnectionManager;
class QLabel;
class QLineEdit;
class QMenu;
class TVXMouseOverButton;
class TVXQABStatusViewModel;

// The bar's status part: the user's avatar, name, telephony status, primary phone, chat status with the own
// presence message, and the do-not-disturb and all-redirected markers, all following the connection manager. The
// presence message and the two menus (chat presence, primary phone) work only while connected (state 2). The
// view binds to its view model (TVXQABStatusViewModel), which follows the manager.
//
// Main thread only.
class TVXQABStatusViewController : public TVXQABSubviewViewContoller, public YXPModuleInjectable {
    Q_OBJECT
public:
    explicit TVXQABStatusViewController(QObject *parent = nullptr, ConnectionManager *manager = nullptr);

    TVXQABStatusViewModel *viewModel() const { return m_viewModel; }
    QLabel *nameLabel() const { return m_nameLabel; }
    QLineEdit *chatStatusLabel() const { return m_chatStatusLabel; }
    QLabel *primaryPhoneLabel() const { return m_primaryPhoneLabel; }
    QLabel *phoneStatusImageView() const { return m_phoneStatusImageView; }
    QLabel *avatarImageView() const { return m_avatarImageView; }
    QLabel *chatStatusImageView() const { return m_chatStatusImageView; }
    QLabel *DNDImageView() const { return m_DNDImageView; }
    QLabel *redirectImageView() const { return m_redirectImageView; }
    TVXMouseOverButton *openChatStatusMenuButton() const { return m_openChatStatusMenuButton; }
    TVXMouseOverButton *openPrimaryPhoneMenuButton() const { return m_openPrimaryPhoneMenuButton; }
    QMenu *primaryPhoneMenu() const { return m_primaryPhoneMenu; }
    QMenu *chatStatusMenu() const { return m_chatStatusMenu; }

    // Sends the field's text as the new presence message.
    void setChatPresenceMessage();

    // The value transformers: telephony state to image name, chat presence to image (none for others) and to its
    // tool-tip text.
    static QString phoneStatusImageName(const QString &telephonyState);
    static QImage chatStatusImage(const QString &chatPresence);
    static QString chatPresenceToolTip(const QString &chatPresence);

    // The application's parts come from the program's context: the primary-phone menu (PrimaryPhoneMenuProtocol), the
    // chat presence (ChatPresenceProtocol).

protected:
    QWidget *loadView() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void userStateChanged();
    void chatPresenceMessageChanged();
    void loginDataChanged();
    void connectionStateChanged();
    void avatarChanged();

    TVXQABStatusViewModel *m_viewModel;
    QLabel *m_nameLabel = nullptr;
    QLineEdit *m_chatStatusLabel = nullptr;
    QLabel *m_primaryPhoneLabel = nullptr;
    QLabel *m_phoneStatusImageView = nullptr;
    QLabel *m_avatarImageView = nullptr;
    QLabel *m_chatStatusImageView = nullptr;
    QLabel *m_DNDImageView = nullptr;
    QLabel *m_redirectImageView = nullptr;
    TVXMouseOverButton *m_openChatStatusMenuButton = nullptr;
    TVXMouseOverButton *m_openPrimaryPhoneMenuButton = nullptr;
    QMenu *m_primaryPhoneMenu = nullptr;
    QMenu *m_chatStatusMenu = nullptr;
};
