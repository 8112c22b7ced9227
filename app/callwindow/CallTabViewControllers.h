#pragma once

#include "TVXCallManagerButtons.h"
#include "TVXSelectVideoCaptureDeviceViewController.h"
#include "TVXVideoCaptureDevice.h"
#include "TVXViewModelBinding.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QToolButton;
class CallConferenceConsultTabViewModel;
class CallExtrasTabViewModel;
class CallInteractionTabViewModel;
class CallMailboxTabViewModel;
struct FunctionKeysFilter;

// The views of the tabs under a call window's tiles, each bound to its view model and forwarding its actions to it.
// The call tabs view controller owns one of each and gives it the selected model.
//
// Main thread only.

// The voicemail boxes; a click on one sends the waiting call there.
class CallMailboxTabViewController : public QWidget {
    Q_OBJECT
public:
    explicit CallMailboxTabViewController(QWidget *parent = nullptr);

    CallMailboxTabViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(CallMailboxTabViewModel *viewModel);
    QListWidget *tableView() const { return m_table; }
    // The chosen mailbox's ID; anything but text, or no model, sends nothing.
    void forwardToMailbox(const QVariant &mailboxID);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void reload();

    TVXViewModelBinding<CallMailboxTabViewModel> m_viewModel;
    QListWidget *m_table;
};

// A number field, the hold button and (with the function keys) the key grid for redirecting, consulting and
// adding conference participants. The tab is 240 points high.
class CallConferenceConsultTabViewController : public QWidget {
    Q_OBJECT
public:
    explicit CallConferenceConsultTabViewController(QWidget *parent = nullptr);

    // The key grid (TVXFunctionKeysViewController) comes from the shell, which links both: its view, its key
    // filter (none: every key), its blind-transfer buttons and its search by text. The grid tells the tab of a
    // double-clicked key (pressFunctionKey) and of a blind-transfer button (blindTransfer). Without a factory the
    // tab has no grid and no search field.
    struct FunctionKeysView {
        QWidget *view = nullptr;
        std::function<void(const FunctionKeysFilter *filter)> setFilterPredicate;
        std::function<void(bool showing)> setShowingBlindTransferButtons;
        std::function<void(const QString &text)> search;
    };
    // The program's context offers the factory (the function keys' module sets it).
    using FunctionKeysViewFactory = std::function<FunctionKeysView(CallConferenceConsultTabViewController *tab)>;

    CallConferenceConsultTabViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(CallConferenceConsultTabViewModel *viewModel);
    QLineEdit *numberField() const { return m_numberField; }
    QPushButton *holdButton() const { return m_holdButton; }
    QLineEdit *searchField() const { return m_searchField; }
    QWidget *functionKeysView() const { return m_functionKeys.view; }

    // The field's trimmed text: a beep when empty, else forward or consult.
    void forwardOrConsult();
    void hold();
    // A double-clicked key: forward or consult to it, by the call's state.
    void pressFunctionKey(const QString &keyID);
    // A key's blind-transfer button: forward the call to it.
    void blindTransfer(const QString &keyID);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void updateHoldButton();
    void updateBlindTransferButtons();
    void updateFilterPredicate();

    TVXViewModelBinding<CallConferenceConsultTabViewModel> m_viewModel;
    QLineEdit *m_numberField;
    QPushButton *m_holdButton;
    QLineEdit *m_searchField;
    FunctionKeysView m_functionKeys;
};

// The partner's address-book entry, the recording switch, switching the phone and the call-response pages.
class CallExtrasTabViewController : public QWidget {
    Q_OBJECT
public:
    explicit CallExtrasTabViewController(QWidget *parent = nullptr);

    CallExtrasTabViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(CallExtrasTabViewModel *viewModel);
    TVXCallManagerMenuButton *contactsButton() const { return m_contactsButton; }
    // On while the user records the call: it then shows its alternate title.
    TVXCallManagerMenuButton *recordingSwitch() const { return m_recordingSwitch; }
    TVXCallManagerMenuButton *switchPhoneButton() const { return m_switchPhoneButton; }
    TVXCallManagerMenuButton *browserMenuButton() const { return m_browserButton; }
    QMenu *browserMenu() const { return m_browserMenu; }
    // Fills the call-response menu afresh (as it opens).
    void menuWillOpen();
    // Pops the call-response menu up beside the button's divider; answers where (global coordinates).
    QPoint openBrowserMenu();

private:
    void update();

    TVXViewModelBinding<CallExtrasTabViewModel> m_viewModel;
    TVXCallManagerMenuButton *m_contactsButton;
    TVXCallManagerMenuButton *m_recordingSwitch;
    TVXCallManagerMenuButton *m_switchPhoneButton;
    TVXCallManagerMenuButton *m_browserButton;
    QMenu *m_browserMenu;
};

// The frame around the interaction tab's chat field: a 1-point line, a separator 40 points in, the icon left of it.
class CallInteractionTabChatTextFieldBorderderView : public QWidget {
    Q_OBJECT
public:
    explicit CallInteractionTabChatTextFieldBorderderView(QWidget *parent = nullptr);
    QImage icon() const { return m_icon; }
    void setIcon(const QImage &icon);
    QSize sizeHint() const override { return {QWidget::sizeHint().width(), 36}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_icon;
};

// The video and screen-sharing buttons of a softphone call and the chat field.
class CallInteractionTabViewController : public QWidget {
    Q_OBJECT
public:
    explicit CallInteractionTabViewController(QWidget *parent = nullptr);

    CallInteractionTabViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(CallInteractionTabViewModel *viewModel);
    QToolButton *videoButton() const { return m_videoButton; }
    QToolButton *screenSharingButton() const { return m_screenSharingButton; }
    QLineEdit *chatTextField() const { return m_chatField; }
    // The picker the last click opened, while it is shown.
    TVXSelectVideoCaptureDeviceViewController *picker() const { return m_picker; }

    // alternate: the Option (Alt) key is held, which always asks for the source.
    void addOrRemoveVideo(bool alternate = false);
    void startOrStopScreenSharing(bool alternate = false);
    void sendMessage();
    void selectVideoCaptureDeviceViewControllerDidSelectDevice(TVXSelectVideoCaptureDeviceViewController *picker,
                                                               const TVXVideoCaptureDevice &device, bool saveSelection);

signals:
    void closeTabRequested();

private:
    void toggleVideo(quint64 type, bool on, QToolButton *sender, bool alternate);
    void update();

    TVXViewModelBinding<CallInteractionTabViewModel> m_viewModel;
    QToolButton *m_videoButton;
    QToolButton *m_screenSharingButton;
    CallInteractionTabChatTextFieldBorderderView *m_chatFrame;
    QLineEdit *m_chatField;
    QPointer<TVXSelectVideoCaptureDeviceViewController> m_picker;
};
