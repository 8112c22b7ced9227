#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLineEdit;
class QWidget;
class TVXAlertWindow;

// The question for the user's current password before a change of the user's data is sent: "Enter password to
// apply changes." with a password field and the buttons "OK" (enabled only while the field holds text) and
// "Cancel", shown as a sheet in the program's own alert window.
//
// Main thread only.
class AskForPasswordAlert {
public:
    AskForPasswordAlert();
    ~AskForPasswordAlert();

    // The alert; null once its sheet has begun (the window then owns it).
    TVXAlertWindow *alert() const { return m_alert.get(); }
    QLineEdit *secureTextField() const { return m_secureTextField; }
    // Enables "OK" exactly while the field holds text.
    void updateButtonState();
    // Begins the sheet on window; completion gets the typed password for "OK" and none for any other end.
    void beginSheetModal(QWidget *window, std::function<void(std::optional<QString> password)> completion);

private:
    std::unique_ptr<TVXAlertWindow> m_alert;
    QLineEdit *m_secureTextField;
    QAbstractButton *m_ok;
};
