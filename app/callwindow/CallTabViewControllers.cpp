/*
 * Connects the controls of four tabs (mailboxes, forwarding and consulting, extras, video and
 * chat) to their view models. Control runs in a loop: a user's action calls the model, the model's
 * change signals call the tab's refresh method, and that method sets the controls from the model's
 * values. What a click does to a checkable button is therefore provisional until the next refresh.
 * A tab is built first and gets its model through setViewModel, which hands the binding the
 * signals to connect and the refresh to run. Tabs can also stand without a model, so the refresh
 * methods handle null.
 */
#include "CallTabViewControllers.h"

#include "ClientContext.h"
#include "ShellServices.h"

#include "CallTabViewModels.h"
#include "CallVideoServices.h"
#include "CallWindowImages.h"
#include "TVXSelectVideoCaptureDeviceViewController.h"
#include "TVXTheme.h"
#include "TVXViewExtensions.h"
#include "YXPConstants.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The desktop's beep, as the program's context offers it (the system's where none is set).
void beep()
{
    const auto *desktop = ClientContext::program().service<DesktopEffects>();
    if (desktop && desktop->beep)
        desktop->beep();
    else
        QApplication::beep();
}

// The tab's own background: the window content colour.
void setContentBackground(QWidget *view)
{
    QPalette colours = view->palette();
    colours.setColor(QPalette::Window, tvx_windowContentBackgroundColor());
    colours.setColor(QPalette::WindowText, tvx_labelColor());
    colours.setColor(QPalette::ButtonText, tvx_labelColor());
    view->setPalette(colours);
    // A plain child widget does not paint its Window colour by itself; without this the parent's
    // background would show through. The palette also passes to child widgets that set none of
    // their own.
    view->setAutoFillBackground(true);
}

// A menu row of the extras tab: its icon left of the divider, its title right of it.
TVXCallManagerMenuButton *menuButton(const QString &name, const QString &imageName, QWidget *parent)
{
    auto *button = new TVXCallManagerMenuButton(parent);
    button->setObjectName(name);
    button->setIcon(QIcon(QPixmap::fromImage(callWindowImage(imageName))));
    return button;
}

QToolButton *iconButton(const QString &name, const QString &imageName, const QString &toolTip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(QIcon(QPixmap::fromImage(callWindowImage(imageName))));
    button->setIconSize(QSize(20, 20));
    // A checkable button flips its state before it emits clicked, so the handlers see the new
    // state and the tab's update has to set it back when the model disagrees.
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setToolTip(toolTip);
    return button;
}

} // namespace

// Mailbox tab

CallMailboxTabViewController::CallMailboxTabViewController(QWidget *parent) : QWidget(parent), m_table(new QListWidget(this))
{
    setObjectName(QStringLiteral("CallMailboxTabViewController"));
    setContentBackground(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);
    m_table->setFixedHeight(100);
    // Each row carries its mailbox ID under Qt::UserRole, put there by reload; a click needs no
    // look into the model's list, which may have changed since.
    connect(m_table, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { forwardToMailbox(item->data(Qt::UserRole)); });
}

void CallMailboxTabViewController::setViewModel(CallMailboxTabViewModel *viewModel)
{
    m_viewModel.bind(
        viewModel,
        [this](CallMailboxTabViewModel *model) {
            return QList<QMetaObject::Connection>{
                connect(model, &CallMailboxTabViewModel::mailboxesChanged, this, &CallMailboxTabViewController::reload)};
        },
        [this] { reload(); });
}

void CallMailboxTabViewController::showEvent(QShowEvent *event)
{
    // Read again at each showing, in addition to the model's signal, and before the base class
    // handles the event.
    reload();
    QWidget::showEvent(event);
}

void CallMailboxTabViewController::reload()
{
    // Emptied before the model is tested, so that taking the model away also leaves an empty list.
    // The clear deletes the items, which belong to the table.
    m_table->clear();
    if (!m_viewModel)
        return;
    for (const QVariant &entry : m_viewModel->mailboxes()) {
        const QVariantMap mailbox = entry.toMap();
        // Giving the table as parent appends the item to it and makes the table its owner; no
        // separate add is needed.
        auto *item = new QListWidgetItem(mailbox.value(YXPMailboxKeyName).toString(), m_table);
        item->setData(Qt::UserRole, mailbox.value(YXPMailboxKeyID));
    }
}

void CallMailboxTabViewController::forwardToMailbox(const QVariant &mailboxID)
{
    // Only a string counts as an ID. A record without one gives an invalid variant here, so its
    // row is listed but a click on it forwards nothing.
    if (m_viewModel && mailboxID.userType() == QMetaType::QString)
        m_viewModel->forwardTo(mailboxID.toString());
}

// Conference and consultation tab

CallConferenceConsultTabViewController::CallConferenceConsultTabViewController(QWidget *parent)
    : QWidget(parent), m_numberField(new QLineEdit(this)), m_holdButton(new QPushButton(tr("Hold"), this)),
      m_searchField(new QLineEdit(this))
{
    setObjectName(QStringLiteral("CallConferenceConsultTabViewController"));
    setContentBackground(this);
    setFixedHeight(240);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    auto *numberRow = new QHBoxLayout;
    m_numberField->setObjectName(QStringLiteral("numberField"));
    m_numberField->setPlaceholderText(tr("Number"));
    m_holdButton->setObjectName(QStringLiteral("holdButton"));
    // Hidden until a model says otherwise; updateHoldButton shows it.
    m_holdButton->hide();
    numberRow->addWidget(m_numberField, 1);
    numberRow->addWidget(m_holdButton);
    layout->addLayout(numberRow);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(tr("Search Function Keys"));
    m_searchField->setClearButtonEnabled(true);
    layout->addWidget(m_searchField);
    // The function key grid comes from a factory registered with the program's context. Where
    // there is none, m_functionKeys keeps its empty view and callbacks, which is why each callback
    // is tested before it is called.
    if (const auto *functionKeysViewFactory = ClientContext::program().service<FunctionKeysViewFactory>();
        functionKeysViewFactory && *functionKeysViewFactory)
        m_functionKeys = (*functionKeysViewFactory)(this);
    if (m_functionKeys.view) {
        // The grid fills the space under the fields.
        m_functionKeys.view->setParent(this);
        layout->addWidget(m_functionKeys.view, 1);
    } else {
        // Without a grid there is nothing to search, and the stretch takes the grid's space so
        // that the number row stays at the top of the fixed height.
        m_searchField->hide();
        layout->addStretch(1);
    }
    connect(m_numberField, &QLineEdit::returnPressed, this, &CallConferenceConsultTabViewController::forwardOrConsult);
    connect(m_holdButton, &QPushButton::clicked, this, &CallConferenceConsultTabViewController::hold);
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_functionKeys.search)
            m_functionKeys.search(text);
    });
}

void CallConferenceConsultTabViewController::setViewModel(CallConferenceConsultTabViewModel *viewModel)
{
    // Setting the same model again changes nothing, so its signals are not connected anew and the
    // grid keeps its filter.
    if (viewModel == m_viewModel)
        return;
    m_viewModel.bind(
        viewModel,
        [this](CallConferenceConsultTabViewModel *model) {
            return QList<QMetaObject::Connection>{
                connect(model, &CallConferenceConsultTabViewModel::isHoldButtonHiddenChanged, this,
                        &CallConferenceConsultTabViewController::updateHoldButton),
                connect(model, &CallConferenceConsultTabViewModel::showBlindTransferButtonsChanged, this,
                        &CallConferenceConsultTabViewController::updateBlindTransferButtons),
                connect(model, &CallConferenceConsultTabViewModel::functionKeysFilterPredicateChanged, this,
                        &CallConferenceConsultTabViewController::updateFilterPredicate)};
        },
        [this, viewModel] {
            // These two also serve the case without a model: the button hides and the filter gets
            // null. The blind transfer setting has no such neutral value, so it is passed on only
            // when there is a model.
            updateHoldButton();
            updateFilterPredicate();
            if (viewModel)
                updateBlindTransferButtons();
        });
}

void CallConferenceConsultTabViewController::showEvent(QShowEvent *event)
{
    // The exclusions follow the call as it is when the tab shows.
    updateFilterPredicate();
    QWidget::showEvent(event);
}

void CallConferenceConsultTabViewController::updateFilterPredicate()
{
    if (!m_functionKeys.setFilterPredicate)
        return;
    if (m_viewModel) {
        // The filter is a local, and its address is valid only during the call: an implementation
        // of setFilterPredicate must use or copy it before returning, not keep the pointer.
        const FunctionKeysFilter filter = m_viewModel->functionKeysFilterPredicate();
        m_functionKeys.setFilterPredicate(&filter);
    } else {
        m_functionKeys.setFilterPredicate(nullptr);
    }
}

void CallConferenceConsultTabViewController::updateBlindTransferButtons()
{
    if (m_viewModel && m_functionKeys.setShowingBlindTransferButtons)
        m_functionKeys.setShowingBlindTransferButtons(m_viewModel->showBlindTransferButtons());
}

void CallConferenceConsultTabViewController::pressFunctionKey(const QString &keyID)
{
    // An empty key ID is dropped silently, unlike an empty number, which beeps. This path lets the
    // model choose between forwarding and consulting; blindTransfer below only forwards.
    if (m_viewModel && !keyID.isEmpty())
        m_viewModel->forwardOrConsultWithFunctionKey(keyID);
}

void CallConferenceConsultTabViewController::blindTransfer(const QString &keyID)
{
    if (m_viewModel && !keyID.isEmpty())
        m_viewModel->forwardWithFunctionKey(keyID);
}

void CallConferenceConsultTabViewController::updateHoldButton()
{
    m_holdButton->setVisible(m_viewModel && !m_viewModel->isHoldButtonHidden());
}

void CallConferenceConsultTabViewController::forwardOrConsult()
{
    // Spaces around the number are cut: " 42 " goes out as "42", and a field with only spaces
    // counts as empty and beeps. The beep does not depend on a model being set.
    const QString number = m_numberField->text().trimmed();
    if (number.isEmpty()) {
        beep();
        return;
    }
    if (m_viewModel)
        m_viewModel->forwardOrConsultWithNumber(number);
}

void CallConferenceConsultTabViewController::hold()
{
    if (m_viewModel)
        m_viewModel->hold();
}

// Extras tab

CallExtrasTabViewController::CallExtrasTabViewController(QWidget *parent)
    : QWidget(parent),
      m_contactsButton(menuButton(QStringLiteral("contactsButton"), QStringLiteral("callm_extras_contacts"), this)),
      m_recordingSwitch(menuButton(QStringLiteral("recordingSwitch"), QStringLiteral("callm_recording"), this)),
      m_switchPhoneButton(menuButton(QStringLiteral("switchPhoneButton"), QStringLiteral("callm_extras_switchphone"), this)),
      m_browserButton(menuButton(QStringLiteral("browserMenuButton"), QStringLiteral("callm_extras_browser"), this)),
      m_browserMenu(new QMenu(this))
{
    setObjectName(QStringLiteral("CallExtrasTabViewController"));
    setContentBackground(this);
    // Menu rows edge to edge, the two short ones side by side: the window grows by three rows when the tab opens.
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The switch shows its state by its title: the alternate one while the user records the call.
    m_recordingSwitch->setCheckable(true);
    m_recordingSwitch->setText(tr("Record"));
    m_recordingSwitch->setAlternateTitle(tr("Recording"));
    // menuButton gave the icon its picture for the Off state only. With a second one for On, the
    // checked state alone selects the picture and update need not touch it. icon() returns a copy,
    // so the extended icon has to be set again.
    QIcon recording = m_recordingSwitch->icon();
    recording.addPixmap(QPixmap::fromImage(callWindowImage(QStringLiteral("callm_recording_stop"))), QIcon::Normal, QIcon::On);
    m_recordingSwitch->setIcon(recording);
    m_switchPhoneButton->setText(tr("Move Call"));
    m_switchPhoneButton->setToolTip(tr("Move the call to another of your phones"));
    m_browserButton->setText(tr("Call Response"));
    layout->addWidget(m_contactsButton, 0, 0, 1, 2);
    layout->addWidget(m_recordingSwitch, 1, 0);
    layout->addWidget(m_switchPhoneButton, 1, 1);
    layout->addWidget(m_browserButton, 2, 0, 1, 2);
    // The rows are built each time the menu is about to show, so a change of the stored records
    // appears at the next opening without any signal from the model.
    connect(m_browserMenu, &QMenu::aboutToShow, this, &CallExtrasTabViewController::menuWillOpen);
    connect(m_browserButton, &QPushButton::clicked, this, &CallExtrasTabViewController::openBrowserMenu);
    connect(m_contactsButton, &QPushButton::clicked, this, [this] {
        if (m_viewModel)
            m_viewModel->contactsButtonAction();
    });
    connect(m_switchPhoneButton, &QPushButton::clicked, this, [this] {
        if (m_viewModel)
            m_viewModel->switchPhone();
    });
    // The argument is the state after the click: an unchecked switch arrives here with true, which
    // asks the model to record. If the model still reports no recording afterwards, update
    // unchecks the switch again. That does not loop, because setChecked emits no clicked signal.
    connect(m_recordingSwitch, &QPushButton::clicked, this, [this](bool on) {
        if (m_viewModel)
            m_viewModel->setRecording(on);
        update(); // the switch shows the server's state once its next record comes
    });
    // Gives the controls their state for having no model yet, such as the contacts title and the
    // disabled buttons.
    update();
}

QPoint CallExtrasTabViewController::openBrowserMenu()
{
    return tvx_openMenu(m_browserButton, m_browserMenu, QPoint(42, 3));
}

void CallExtrasTabViewController::setViewModel(CallExtrasTabViewModel *viewModel)
{
    if (viewModel == m_viewModel)
        return;
    m_viewModel.bind(
        viewModel,
        [this](CallExtrasTabViewModel *model) {
            return QList<QMetaObject::Connection>{
                connect(model, &CallExtrasTabViewModel::callChanged, this, &CallExtrasTabViewController::update),
                connect(model, &CallExtrasTabViewModel::contactChanged, this, &CallExtrasTabViewController::update)};
        },
        [this] { update(); });
}

// This hides QWidget::update: a plain update() in this class refreshes the controls from the model
// and does not ask for a repaint.
void CallExtrasTabViewController::update()
{
    const CallExtrasTabViewModel *model = m_viewModel;
    m_contactsButton->setText(model ? model->contactsButtonTitle() : tr("Add to Address Book"));
    m_contactsButton->setEnabled(model && model->isContactsButtonEnabled());
    m_recordingSwitch->setChecked(model && model->isRecording());
    // Has to follow setChecked, since the tool tip is chosen by the state the switch has just been
    // given.
    m_recordingSwitch->setToolTip(m_recordingSwitch->isChecked() ? tr("Stop recording the call") : tr("Record the call"));
    m_recordingSwitch->setEnabled(model && model->isRecordingButtonEnabled());
    m_switchPhoneButton->setEnabled(model && model->isSwitchPhoneButtonEnabled());
}

void CallExtrasTabViewController::menuWillOpen()
{
    // Clearing deletes the menu's own actions and with them their connections and captured
    // records, so reopening does not pile up rows or handlers.
    m_browserMenu->clear();
    const QList<QVariantMap> configs = m_viewModel ? m_viewModel->browserConfigs() : QList<QVariantMap>();
    for (const QVariantMap &config : configs) {
        const QVariant name = config.value(QStringLiteral("name"));
        // A record whose name is missing or not a string still gets a row, with an empty title,
        // and still opens its own record.
        QAction *item = m_browserMenu->addAction(name.userType() == QMetaType::QString ? name.toString() : QString());
        // The record is captured by value: the list it comes from is gone when this method
        // returns, before the user picks a row.
        connect(item, &QAction::triggered, this, [this, config] {
            if (m_viewModel)
                m_viewModel->openBrowserWith(config);
        });
    }
    // Also reached without a model, as the list is empty then. The disabled row keeps the menu
    // from opening with nothing in it.
    if (configs.isEmpty())
        m_browserMenu->addAction(tr("No Call Response URLs"))->setEnabled(false);
}

// Interaction tab

CallInteractionTabChatTextFieldBorderderView::CallInteractionTabChatTextFieldBorderderView(QWidget *parent) : QWidget(parent)
{
    setFixedHeight(36);
}

void CallInteractionTabChatTextFieldBorderderView::setIcon(const QImage &icon)
{
    m_icon = icon;
    // The qualified name asks for a repaint of this view, in contrast to the tabs, whose own
    // update sets their controls.
    QWidget::update();
}

void CallInteractionTabChatTextFieldBorderderView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(QPen(tvx_windowContentFrameColor(), 1));
    // The half-point inset puts the one-point pen on the middle of the outermost pixels, so no
    // side of the frame is cut off.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    // At the fixed height of 36 the divider stands at x 40 from y 6, 24 points long; the icon
    // covers x 12 to 28 and starts at y (36 - 16) / 2 = 10. The chat field's layout begins at x 46
    // to stay clear of both, so these numbers and that margin change together.
    painter.fillRect(QRect(40, 6, 1, height() - 12), tvx_windowContentFrameColor());
    if (!m_icon.isNull())
        painter.drawImage(QRect(12, (height() - 16) / 2, 16, 16), m_icon);
}

CallInteractionTabViewController::CallInteractionTabViewController(QWidget *parent)
    : QWidget(parent),
      m_videoButton(iconButton(QStringLiteral("videoButton"), QStringLiteral("callm_video_normal"), tr("Video"), this)),
      m_screenSharingButton(iconButton(QStringLiteral("screenSharingButton"), QStringLiteral("callm_screensharing_normal"),
                                       tr("Screen Sharing"), this)),
      m_chatFrame(new CallInteractionTabChatTextFieldBorderderView(this)), m_chatField(new QLineEdit(m_chatFrame))
{
    setObjectName(QStringLiteral("CallInteractionTabViewController"));
    setContentBackground(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_videoButton);
    buttons->addWidget(m_screenSharingButton);
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addWidget(m_chatFrame);
    m_chatFrame->setIcon(callWindowImage(QStringLiteral("callm_chat_icon")));
    auto *frameLayout = new QHBoxLayout(m_chatFrame);
    frameLayout->setContentsMargins(46, 4, 6, 4);
    frameLayout->addWidget(m_chatField);
    m_chatField->setObjectName(QStringLiteral("chatTextField"));
    m_chatField->setFrame(false);
    m_chatField->setPlaceholderText(tr("Chat message"));
    // The Alt key is read at the moment of the click; holding it asks for the device picker even
    // when a default device is stored.
    connect(m_videoButton, &QToolButton::clicked, this,
            [this] { addOrRemoveVideo(QApplication::keyboardModifiers() & Qt::AltModifier); });
    connect(m_screenSharingButton, &QToolButton::clicked, this,
            [this] { startOrStopScreenSharing(QApplication::keyboardModifiers() & Qt::AltModifier); });
    connect(m_chatField, &QLineEdit::returnPressed, this, &CallInteractionTabViewController::sendMessage);
    update();
}

void CallInteractionTabViewController::setViewModel(CallInteractionTabViewModel *viewModel)
{
    if (viewModel == m_viewModel)
        return;
    m_viewModel.bind(
        viewModel,
        [this](CallInteractionTabViewModel *model) {
            return QList<QMetaObject::Connection>{
                connect(model, &CallInteractionTabViewModel::callChanged, this, &CallInteractionTabViewController::update),
                connect(model, &CallInteractionTabViewModel::sendingVideoChanged, this,
                        &CallInteractionTabViewController::update),
                connect(model, &CallInteractionTabViewModel::sharingScreenChanged, this,
                        &CallInteractionTabViewController::update)};
        },
        [this] { update(); });
}

void CallInteractionTabViewController::update()
{
    const CallInteractionTabViewModel *model = m_viewModel;
    // Having no model counts as hidden, so a tab that is not bound yet offers neither button.
    const bool buttonsHidden = !model || model->videoButtonsHidden();
    m_videoButton->setHidden(buttonsHidden);
    m_screenSharingButton->setHidden(buttonsHidden);
    m_videoButton->setChecked(model && model->videoButtonState() == 1);
    m_screenSharingButton->setChecked(model && model->screenSharingButtonState() == 1);
    // The chat field is a child of the frame and disappears with it.
    m_chatFrame->setHidden(!model || model->chatTextFieldHidden());
}

void CallInteractionTabViewController::addOrRemoveVideo(bool alternate)
{
    if (m_viewModel)
        toggleVideo(TVXVideoCaptureDevice::Camera, m_viewModel->sendingVideo(), m_videoButton, alternate);
}

void CallInteractionTabViewController::startOrStopScreenSharing(bool alternate)
{
    if (m_viewModel)
        toggleVideo(TVXVideoCaptureDevice::Screen, m_viewModel->sharingScreen(), m_screenSharingButton, alternate);
}

// Shared by both buttons, which differ only in device type, current state and sender. It uses
// m_viewModel without a test, so callers must have made sure there is one, as the two methods
// above do.
void CallInteractionTabViewController::toggleVideo(quint64 type, bool on, QToolButton *sender, bool alternate)
{
    // The state comes from the model and not from the button, which the click has already flipped.
    if (on) {
        m_viewModel->stopVideo();
        return;
    }
    // A stored default starts at once. Without one, or with Alt held, control goes on to the
    // picker.
    if (const auto device = m_viewModel->defaultDeviceOf(type); device && !alternate) {
        m_viewModel->startVideoWith(*device);
        return;
    }
    // The click has checked the button, but nothing is sent until a device is picked. Unchecking
    // it here keeps it right if the user leaves the picker without a choice; the model's signals
    // check it once the video runs.
    sender->setChecked(false);
    m_picker = new TVXSelectVideoCaptureDeviceViewController(SoftphoneVideo::shared(), type);
    m_picker->setDelegate([this](TVXSelectVideoCaptureDeviceViewController *picker, const TVXVideoCaptureDevice &device,
                                 bool save) { selectVideoCaptureDeviceViewControllerDidSelectDevice(picker, device, save); });
    m_picker->presentBeside(sender);
}

void CallInteractionTabViewController::selectVideoCaptureDeviceViewControllerDidSelectDevice(
    TVXSelectVideoCaptureDeviceViewController *, const TVXVideoCaptureDevice &device, bool saveSelection)
{
    // Tested again because the picker answers later, when the tab may have lost the model it had
    // at the click.
    if (!m_viewModel)
        return;
    // Called for either answer: with the device when the user wants it kept, with no device
    // otherwise. The type is taken from the chosen device, and the default is settled before the
    // video starts.
    m_viewModel->setDefaultDevice(saveSelection ? std::optional(device) : std::nullopt, device.type);
    m_viewModel->startVideoWith(device);
}

void CallInteractionTabViewController::sendMessage()
{
    // A copy taken before the signal below, so whatever a receiver does to the field cannot change
    // what is sent. Unlike the number field, nothing is trimmed: a single space is a message.
    const QString message = m_chatField->text();
    if (message.isEmpty())
        return;
    // Takes the keyboard focus off the chat field before receivers of the signal close the tab.
    if (window())
        setFocus();
    emit closeTabRequested();
    if (m_viewModel)
        m_viewModel->sendWithMessage(message);
    m_chatField->clear();
}
