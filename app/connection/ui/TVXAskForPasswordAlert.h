#pragma once

#include <QWidget>
#include <memory>

class QAbstractButton;
class QCheckBox;
class QLineEdit;
class TVXAlertWindow;

// The password field and the "save password" check box below the password prompt's text.
class TVXPasswordAlertAccessoryViewController : public QWidget {
    Q_OBJECT
public:
    explicit TVXPasswordAlertAccessoryViewController(QWidget *parent = nullptr);
    QLineEdit *passwordField() const { return m_passwordField; }
    QCheckBox *savePasswordCheckBox() const { return m_savePasswordCheckBox; }

private:
    QLineEdit *m_passwordField;
    QCheckBox *m_savePasswordCheckBox;
};

// The modal prompt for a missing password before a login, in the program's own alert window. runModal() answers
// 1000 ("Log In") or 1001 ("Cancel", Escape, or the window closed).
class TVXAskForPasswordAlert {
public:
    static constexpr int LogInResponse = 1000;
    static constexpr int CancelResponse = 1001;

    // None when userName or serverName is empty.
    static std::unique_ptr<TVXAskForPasswordAlert> create(const QString &userName, const QString &serverName);
    ~TVXAskForPasswordAlert();

    TVXAlertWindow *alert() const { return m_alert.get(); }
    TVXPasswordAlertAccessoryViewController *accessoryViewController() const { return m_accessory; }
    QString password() const;
    bool savePassword() const;
    void setSavePassword(bool save);
    int runModal();

private:
    TVXAskForPasswordAlert(const QString &userName, const QString &serverName);

    std::unique_ptr<TVXAlertWindow> m_alert;
    TVXPasswordAlertAccessoryViewController *m_accessory;
    QAbstractButton *m_logIn;
};
