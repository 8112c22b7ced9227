/*
 * Binds a function key to the tile that shows it: the key's signals lead to update(),
 * updateAvatar() or updateToolTips(), which push its values into the view. The busy-lamp menus are
 * built once and refilled from the current key whenever they open, and their handlers read number
 * or address from properties of the action. A tool tip about to appear makes the tile request
 * redirect settings or call info; the answers are stored in the key, and its signals refresh the
 * tips. A timer then counts the call durations on locally.
 */
#include "TVXFunctionKeyCollectionViewItem.h"

#include "ClientContext.h"
#include "ShellServices.h"

#include "ConnectionManager.h"
#include "Log.h"
#include "LogSite.h"
#include "NotificationCenter.h"
#include "RecordValues.h"
#include "TVXCustomToolTip.h"
#include "TVXDesktopOpener.h"
#include "TVXFunctionKeyToolTipTexts.h"
#include "TVXFunctionKeyView.h"
#include "TVXHighlightView.h"
#include "TVXPressFunctionKeyAction.h"
#include "TVXTheme.h"
#include "TVXViewExtensions.h"
#include "XMPPYXPModule.h"
#include "YXPConstants.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace Texts = TVXFunctionKeyToolTipTexts;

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

QAction *addTagged(QMenu *menu, const QString &title, int tag)
{
    // The tag in the action's data is how itemWithTag() finds the item again, independent of its
    // translated title.
    QAction *action = menu->addAction(title);
    action->setData(tag);
    return action;
}

} // namespace

TVXFunctionKeyCollectionViewItem::TVXFunctionKeyCollectionViewItem(QWidget *parent)
    : QObject(parent), m_view(new TVXFunctionKeyView(parent))
{
    // The view only reports the press; which menu opens, and whether one does, is decided here
    // from the current key.
    QObject::connect(m_view, &TVXFunctionKeyView::menuButtonPressed, this, &TVXFunctionKeyCollectionViewItem::openMenu);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    // Reads m_BLF at the time of the click, since the tile may have been given another key. Other
    // kinds of key show no menu.
    QObject::connect(m_view, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        if (m_BLF)
            BLFMenu()->popup(m_view->mapToGlobal(pos));
    });
    // Needed for the Resize events, after which eventFilter() places the transfer button again.
    m_view->installEventFilter(this);
    auto *center = NotificationCenter::defaultCenter();
    // The notification comes for tool tips of any view, so toolTipWillAppear() has to compare the
    // view with its own.
    center->addObserver(this, QString::fromLatin1(TVXToolTipController::WillAppearNotification),
                        [this, site = TVX_LOG_SITE](const Notification &n) {
                            site.logDebug("{} notification: {}", Q_FUNC_INFO, n.name);
                            toolTipWillAppear(
                                n.userInfo.value(QString::fromLatin1(TVXToolTipController::ViewKey)).value<QObject *>());
                        });
    // Not filtered by view: when any such tip goes away, this tile's duration timer stops.
    center->addObserver(this, QString::fromLatin1(TVXToolTipController::WillDisappearNotification),
                        [this](const Notification &) { toolTipWillDisappear(); });
    // With no key yet, this puts the view into its empty state.
    update();
}

TVXFunctionKeyCollectionViewItem::~TVXFunctionKeyCollectionViewItem()
{
    // Stops notifications before the members go. The view may already have been deleted by the
    // parent they share, hence the null check. The filter is taken off first, so events from the
    // view's destruction do not reach this object.
    NotificationCenter::defaultCenter()->removeObserver(this);
    // The tile owns its view (a child of the grid's content).
    if (m_view) {
        m_view->removeEventFilter(this);
        delete m_view.data();
    }
}

QPushButton *TVXFunctionKeyCollectionViewItem::blindTransferButton()
{
    // Made on first use by layoutView(), so a tile that never offers a transfer has no button
    // widget.
    if (m_blindTransferButton)
        return m_blindTransferButton;
    // An arrow keeps the key's name readable on a narrow tile; the word is in the tool tip.
    m_blindTransferButton = new QPushButton(QStringLiteral("\u2192"), m_view);
    m_blindTransferButton->setToolTip(tr("Transfer"));
    m_blindTransferButton->setAccessibleName(tr("Transfer"));
    // A click leaves the keyboard focus where it was.
    m_blindTransferButton->setFocusPolicy(Qt::NoFocus);
    m_blindTransferButton->hide();
    // Takes the ID from the key shown at the moment of the click, as one button serves all keys
    // that the tile shows in turn.
    QObject::connect(m_blindTransferButton, &QPushButton::clicked, this, [this] {
        if (m_key)
            emit blindTransferRequested(m_key->ID());
    });

    return m_blindTransferButton;
}

// The menus are made when first needed: most tiles never open theirs.
QMenu *TVXFunctionKeyCollectionViewItem::BLFMenu()
{
    if (m_BLFMenu)
        return m_BLFMenu;
    // Child of the view, so it is deleted with it. Later calls return this same menu, and
    // menuWillOpen() adapts it to the key.
    m_BLFMenu = new QMenu(m_view);
    tvx_logMenuUse(m_BLFMenu, [] { return QStringLiteral("Busy lamp menu"); });
    QObject::connect(addTagged(m_BLFMenu, tr("Grab Call"), GrabCallTag), &QAction::triggered, this,
                     &TVXFunctionKeyCollectionViewItem::grabCall);
    // Tagged like an item, so that menuWillOpen() can hide the line together with "Grab Call".
    m_BLFMenu->addSeparator()->setData(int(GrabCallSeparatorTag));
    m_callSubmenu = m_BLFMenu->addMenu(tr("Call"));
    // Stays disabled: it only tells the user that the key has no number, and menuWillOpen() shows
    // it in that case alone.
    addTagged(m_callSubmenu, tr("No Number"), NoNumberTag)->setEnabled(false);
    // The loop needs the number tags to be consecutive values. menuWillOpen() looks up an item for
    // five of them without a null check, so each must get its item here. The titles stay empty
    // until the submenu opens.
    for (int tag = InternalNumberTag; tag <= HomeNumberTag; ++tag)
        QObject::connect(addTagged(m_callSubmenu, QString(), tag), &QAction::triggered, this, [this, tag] {
            // The number is read from the action when it is chosen. menuWillOpen() stores an
            // invalid value for an empty number, which this type check keeps from being called.
            if (QAction *item = itemWithTag(m_callSubmenu, tag);
                item && item->property("number").userType() == QMetaType::QString)
                call(item->property("number").toString());
        });
    QObject::connect(addTagged(m_BLFMenu, tr("Send E-Mail"), EmailTag), &QAction::triggered, this, [this] {
        if (QAction *item = itemWithTag(m_BLFMenu, EmailTag))
            sendEmail(item->property("address").toString());
    });
    QObject::connect(addTagged(m_BLFMenu, tr("Start Chat"), ChatTag), &QAction::triggered, this, [this] {
        if (QAction *item = itemWithTag(m_BLFMenu, ChatTag))
            startChat(item->property("jabberID").toString());
    });
    // Both menus are filled just before they show, so a change of key or state since the last
    // opening is picked up.
    QObject::connect(m_BLFMenu, &QMenu::aboutToShow, this, [this] { menuWillOpen(m_BLFMenu); });
    QObject::connect(m_callSubmenu, &QMenu::aboutToShow, this, [this] { menuWillOpen(m_callSubmenu); });
    return m_BLFMenu;
}

QMenu *TVXFunctionKeyCollectionViewItem::callSubmenu()
{
    // The submenu is created along with the main menu, so that has to exist first.
    BLFMenu();
    return m_callSubmenu;
}

QAction *TVXFunctionKeyCollectionViewItem::itemWithTag(const QMenu *menu, int tag)
{
    // The first match wins. An action without data, such as the one that opens the "Call" submenu,
    // reads as 0 here.
    for (QAction *action : menu->actions()) {
        if (action->data().toInt() == tag)
            return action;
    }
    return nullptr;
}

void TVXFunctionKeyCollectionViewItem::setRepresentedObject(const YXIFunctionKeyRef &key)
{
    if (m_key == key)
        return;
    // Without this the former key would go on changing a tile that now shows another one.
    for (const auto &c : std::as_const(m_keyConnections))
        QObject::disconnect(c);
    m_keyConnections.clear();
    // The running count belongs to the former key's calls.
    if (m_updateCallDurationTimer)
        m_updateCallDurationTimer->stop();
    m_key = key;
    if (m_key) {
        YXIFunctionKey *k = m_key.data();
        // A general change rebuilds the tile, a new picture replaces only the avatar, and new
        // redirect settings or call info touch only the tool tips.
        m_keyConnections << QObject::connect(k, &YXIFunctionKey::changed, this, &TVXFunctionKeyCollectionViewItem::update)
                         << QObject::connect(k, &YXIFunctionKey::imageChanged, this,
                                             &TVXFunctionKeyCollectionViewItem::updateAvatar)
                         << QObject::connect(k, &YXIFunctionKey::redirectSettingsChanged, this,
                                             &TVXFunctionKeyCollectionViewItem::updateToolTips)
                         << QObject::connect(k, &YXIFunctionKey::callInfoChanged, this,
                                             &TVXFunctionKeyCollectionViewItem::updateToolTips);
    }
    // Also runs for a null key, which clears the former key's name, number and picture from the
    // view.
    update();
}

void TVXFunctionKeyCollectionViewItem::setShowBlindTransferButton(bool show)
{
    if (m_showBlindTransferButton == show)
        return;
    m_showBlindTransferButton = show;
    update();
}

void TVXFunctionKeyCollectionViewItem::setHighlightState(int state)
{
    m_view->highlightView()->setVisible(state == 3);
    // A transfer button made later than the highlight would be stacked above it, so the highlight
    // is brought to the front each time.
    if (state == 3)
        m_view->highlightView()->raise();
}

int TVXFunctionKeyCollectionViewItem::viewState() const
{
    return m_key ? m_key->viewState() : TVXFunctionKeyViewStateOther;
}

QImage TVXFunctionKeyCollectionViewItem::avatarImage() const
{
    if (!m_key)
        return {};
    // The grab picture needs all four conditions: the setting, a busy-lamp key, the flashy state
    // and the mouse over the tile. Otherwise the key's own picture is returned.
    if (showsGrabCallImage() && m_key->type() == YXPFunctionKeyTypeBusyLampField && m_key->state() == YXPFunctionKeyStateFlashy &&
        m_view->isMouseOver())
        return functionKeyImage(QStringLiteral("grab_call_but"));
    return m_key->avatarImageForDisplay();
}

std::optional<QString> TVXFunctionKeyCollectionViewItem::redirectSettingsToolTipContent() const
{
    if (!m_key)
        return std::nullopt;
    // Empty both without a key and when the settings yield no text; updateToolTips() turns that
    // into an empty string.
    const auto text = Texts::redirectSettings(m_key->redirectSettings());
    return text ? std::optional<QString>(Texts::listHTML(*text, Texts::RedirectTabStop)) : std::nullopt;
}

std::optional<QString> TVXFunctionKeyCollectionViewItem::callInfoToolTipContent() const
{
    if (!m_key)
        return std::nullopt;
    const auto text = Texts::callInfo(m_key->callInfo());
    return text ? std::optional<QString>(Texts::listHTML(*text, Texts::CallInfoTabStop)) : std::nullopt;
}

std::optional<QString> TVXFunctionKeyCollectionViewItem::callGrabbingToolTipContent() const
{
    if (!m_key)
        return std::nullopt;
    // Uses the same call info as the tip above, but reduces it to the caller.
    const auto caller = Texts::callGrabbing(m_key->callInfo());
    return caller ? std::optional<QString>(Texts::callerHTML(*caller)) : std::nullopt;
}

void TVXFunctionKeyCollectionViewItem::update()
{
    // Both flags are set before anything else, because the content below, layoutView() and the
    // menu handlers depend on them.
    m_BLF = m_key && m_key->isBLF();
    m_BLFOrQuickDial = m_key && m_key->isBLFOrQuickDial();
    m_view->setID(m_key ? m_key->ID() : QString());
    m_view->setType(m_key ? m_key->type() : QString());
    m_view->setState(viewState());
    TVXFunctionKeyTileContent content;
    content.busyLamp = m_BLF;
    if (m_key) {
        content.name = m_key->name();
        // A busy lamp shows its internal number, any other key its phone number.
        content.number = m_BLF ? m_key->internalPhoneNumber() : m_key->phoneNumber();
        content.avatar = m_key->avatarImageForDisplay();
        // Tells the view that the key can be grabbed. Unlike avatarImage(), this does not ask for
        // the mouse.
        content.ringing = showsGrabCallImage() && m_key->type() == YXPFunctionKeyTypeBusyLampField &&
                          m_key->state() == YXPFunctionKeyStateFlashy;
        const QVariantMap userState = m_key->userState();
        content.chatPresence = userState.value(YXPUserStateKeyChatPresence).toString();
        content.doNotDisturb = m_BLF && m_key->isDoNotDisturb();
        const QVariant redirect = userState.value(YXPUserStateKeyRedirectAlwaysActive);
        // Only a real boolean counts: a string "true" or a missing value shows no redirect.
        content.redirect = m_BLF && redirect.userType() == QMetaType::Bool && redirect.toBool();
    }
    content.transferButton = m_showBlindTransferButton && m_BLFOrQuickDial;
    // The content goes in before layoutView(), which reads the button's place from the view's
    // tileLayout().
    m_view->setTileContent(content);
    updateToolTips();
    layoutView();
}

void TVXFunctionKeyCollectionViewItem::updateAvatar()
{
    // Starts from the content already shown, so name, state and the other values stay as the last
    // update() set them.
    TVXFunctionKeyTileContent content = m_view->tileContent();
    content.avatar = m_key ? m_key->avatarImageForDisplay() : QImage();
    m_view->setTileContent(content);
}

TVXCustomToolTip *TVXFunctionKeyCollectionViewItem::redirectToolTip() const
{
    return m_view->redirectToolTip();
}

void TVXFunctionKeyCollectionViewItem::updateToolTips()
{
    // A missing text is passed as an empty string, so what was shown for an earlier key or call
    // does not stay behind.
    m_view->redirectToolTip()->setContent(redirectSettingsToolTipContent().value_or(QString()));
    m_view->callInfoToolTip()->setContent(callInfoToolTipContent().value_or(QString()));
    m_view->callGrabbingToolTip()->setContent(callGrabbingToolTipContent().value_or(QString()));
}

// The view paints the tile; only the blind-transfer button is a widget of its own.
void TVXFunctionKeyCollectionViewItem::layoutView()
{
    // Must be the same condition as for content.transferButton in update(), so that the painted
    // tile and the button widget agree.
    const bool transfer = m_showBlindTransferButton && m_BLFOrQuickDial;
    // Only an existing button is switched here; calling blindTransferButton() would create one
    // just to hide it.
    if (m_blindTransferButton)
        m_blindTransferButton->setVisible(transfer);
    if (transfer) {
        blindTransferButton()->setGeometry(m_view->tileLayout().transferButton);
        m_blindTransferButton->show();
    }
}

bool TVXFunctionKeyCollectionViewItem::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::Resize)
        layoutView();
    // The event is only observed and goes on to the view, which still has to handle its own
    // resize.
    return QObject::eventFilter(watched, event);
}

bool TVXFunctionKeyCollectionViewItem::isGroupKey() const
{
    if (!m_key || !m_key->isBLF())
        return false;
    const ConnectionManager *manager = ServiceRegistry::connectionManager();
    if (!manager)
        return false;
    // A key counts as a group's when its ID ends with the ID of a group setting: a key "x42"
    // belongs to a group "42". IDs that are not strings are passed over. menuWillOpen() offers no
    // chat for such keys.
    for (const QVariant &setting : manager->groupSettings()) {
        const QVariant id = setting.toMap().value(YXPGroupSettingKeyID);
        if (id.userType() == QMetaType::QString && m_key->ID().endsWith(id.toString()))
            return true;
    }
    return false;
}

void TVXFunctionKeyCollectionViewItem::menuWillOpen(QMenu *menu)
{
    // Without a key the items keep what they held at the last opening.
    if (!m_key)
        return;
    if (menu == m_BLFMenu) {
        // Grabbing is offered only in the flashy state; otherwise the item and its separator both
        // disappear.
        const bool flashy = m_key->state() == YXPFunctionKeyStateFlashy;
        itemWithTag(m_BLFMenu, GrabCallTag)->setVisible(flashy);
        itemWithTag(m_BLFMenu, GrabCallSeparatorTag)->setVisible(flashy);
        QAction *email = itemWithTag(m_BLFMenu, EmailTag);
        email->setEnabled(!m_key->email().isEmpty());
        // Stored on the action for the handler made in BLFMenu(), which reads it when the item is
        // chosen.
        email->setProperty("address", m_key->email());
        QAction *chat = itemWithTag(m_BLFMenu, ChatTag);
        // Only where the program has a chat to open.
        chat->setEnabled(!m_key->chatID().isEmpty() && !isGroupKey() && ServiceRegistry::chatController());
        chat->setProperty("jabberID", m_key->chatID());
        return;
    }
    if (menu != m_callSubmenu)
        return;
    // A key with only an internal and a mobile number shows two items, with the numbers as titles,
    // and hides the other three and "No Number". With all five empty, "No Number" is the one item
    // left.
    const QList<QPair<int, QString>> numbers{{InternalNumberTag, m_key->internalPhoneNumber()},
                                             {PhoneNumberTag, m_key->phoneNumber()},
                                             {PhoneNumber2Tag, m_key->phoneNumber2()},
                                             {MobileNumberTag, m_key->mobilePhoneNumber()},
                                             {HomeNumberTag, m_key->homePhoneNumber()}};
    bool any = false;
    for (const auto &[tag, number] : numbers) {
        QAction *item = itemWithTag(m_callSubmenu, tag);
        item->setVisible(!number.isEmpty());
        item->setText(number);
        item->setProperty("number", number.isEmpty() ? QVariant() : QVariant(number));
        any = any || !number.isEmpty();
    }
    itemWithTag(m_callSubmenu, NoNumberTag)->setVisible(!any);
}

void TVXFunctionKeyCollectionViewItem::openMenu()
{
    if (!m_BLF)
        return;
    const QRect button = m_view->tileLayout().menuButton;
    // QRect::bottom() is the last row inside the button, so + 1 is the first row below it and 4 is
    // the gap. A button at y 10 with height 16 has bottom 25, and the menu opens at 30.
    BLFMenu()->popup(m_view->mapToGlobal(QPoint(button.x(), button.bottom() + 1 + 4)));
}

void TVXFunctionKeyCollectionViewItem::grabCall()
{
    // The state is tested again, because the call may have been answered or ended while the menu
    // was open; then there is only a beep.
    if (m_key && m_key->state() == YXPFunctionKeyStateFlashy)
        TVXSendPressFunctionKey(m_view);
    else
        beep();
}

void TVXFunctionKeyCollectionViewItem::call(const QString &number)
{
    // Leaves the phone open with std::nullopt, as the tile offers no choice of phone.
    if (!number.isEmpty())
        placeCall()->PlaceCall(number, TVXPhoneNumberSourceContact, std::nullopt);
}

QUrl TVXFunctionKeyCollectionViewItem::mailtoURL(const QString &address)
{
    // The server's address is the URL's path only: a "?" or "#" in it is encoded, so it can add no header, body or
    // attachment for the mail program; blanks and control characters make no address at all.
    if (address.isEmpty() || address.size() > MaximumEmailLength ||
        std::any_of(address.begin(), address.end(), [](QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; }))
        return {};
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    // DecodedMode takes the address literally, percent signs included: "x?y@z" becomes
    // "mailto:x%3Fy@z", with no query part.
    url.setPath(address, QUrl::DecodedMode);
    return url.isValid() ? url : QUrl();
}

void TVXFunctionKeyCollectionViewItem::sendEmail(const QString &address)
{
    // An address that mailtoURL() turns down ends here without a message. If the mail program
    // cannot be opened, the error is shown at the tile. Without a desktop service an empty opener
    // is passed.
    const QUrl url = mailtoURL(address);
    if (!url.isValid())
        return;
    const auto *desktop = ClientContext::program().service<DesktopEffects>();
    TVXDesktopOpener::openShowingError(url, m_view, TVXDesktopOpener::mailNotOpenedError(),
                                       desktop ? desktop->openURL : TVXDesktopOpener::Opener());
}

void TVXFunctionKeyCollectionViewItem::startChat(const QString &jabberID)
{
    // An empty address beeps, while a program without a chat controller only writes a log line.
    if (jabberID.isEmpty()) {
        beep();
        return;
    }
    if (ChatControllerProtocol *chat = ServiceRegistry::chatController())
        chat->startChatWith(jabberID, QString(), true);
    else
        TVX_LOG_INFO("No chat to start with {}", jabberID);
}

void TVXFunctionKeyCollectionViewItem::toolTipWillAppear(QObject *view)
{
    // Asks for the active tip only if the notification is about this tile's view; for another view
    // the overload below returns anyway.
    toolTipWillAppear(view, view && view == m_view ? m_view->activeToolTip() : nullptr);
}

void TVXFunctionKeyCollectionViewItem::toolTipWillAppear(QObject *view, const TVXCustomToolTip *toolTip)
{
    // Every tile hears of every tip, so without this test one tip would make all tiles send
    // requests.
    if (!m_key || !view || view != m_view)
        return;
    XMPPYXPModule *module = yxpModule();
    if (!module)
        return;
    // The answer can arrive after the tile is gone or has been given another key. The weak pointer
    // covers the first case; the captured key makes sure that the result goes to the key that was
    // asked about.
    const QPointer<TVXFunctionKeyCollectionViewItem> self(this);
    const YXIFunctionKeyRef key = m_key;
    if (toolTip && toolTip == m_view->redirectToolTip()) {
        module->getRedirectSettingsForKey(
            key->ID(), [self, key, site = TVX_LOG_SITE](const QVariant &result, const Error &error) {
                site.logDebug("{} redirectSettings: {} error: {}", Q_FUNC_INFO, RecordValues::describeList(result.toList()),
                              error.isNull() ? QStringLiteral("nil") : error.toString());
                // Queued on the application object, so the key is changed in the main thread's
                // event loop whatever thread the answer comes on, and also when the tile no longer
                // exists.
                QMetaObject::invokeMethod(
                    qApp,
                    [key, result, error, site] {
                        if (!error.isNull()) {
                            site.logError("Error getting redirect settings for key: {}", error);
                            // A failed request empties the settings, so the tip does not go on
                            // showing old ones.
                            key->setRedirectSettings(QVariantList());
                            return;
                        }
                        key->setRedirectSettings(result.toList());
                    },
                    Qt::QueuedConnection);
            });
        return;
    }
    // Call info is requested only for a key with a call, active or flashy; in other states the tip
    // shows what the key already holds.
    if (key->state() != YXPFunctionKeyStateActive && key->state() != YXPFunctionKeyStateFlashy)
        return;
    module->getCallInfoForKey(key->ID(), [self, key, site = TVX_LOG_SITE](const QVariant &result, const Error &error) {
        site.logDebug("{} callInfo: {} error: {}", Q_FUNC_INFO, RecordValues::describeList(result.toList()),
                      error.isNull() ? QStringLiteral("nil") : error.toString());
        QMetaObject::invokeMethod(
            qApp,
            [self, key, result, error, site] {
                if (!error.isNull()) {
                    site.logError("Error getting call info for key: {}", error);
                    key->setCallInfo(QVariantList());
                    return;
                }
                key->setCallInfo(result.toList());
                // The key has its result by now. The timer is started only if the tile still
                // exists and still shows that key.
                if (!self || self->m_key != key)
                    return;
                // Made once and reused for later tips; start() on a running timer begins its
                // interval anew.
                if (!self->m_updateCallDurationTimer) {
                    self->m_updateCallDurationTimer = new QTimer(self);
                    self->m_updateCallDurationTimer->setInterval(DurationTickMs);
                    QObject::connect(self->m_updateCallDurationTimer, &QTimer::timeout, self,
                                     &TVXFunctionKeyCollectionViewItem::updateCallDuration);
                }
                self->m_updateCallDurationTimer->start();
            },
            Qt::QueuedConnection);
    });
}

void TVXFunctionKeyCollectionViewItem::toolTipWillDisappear()
{
    // Only stopped, not deleted: the next answer with call info starts it again.
    if (m_updateCallDurationTimer)
        m_updateCallDurationTimer->stop();
}

void TVXFunctionKeyCollectionViewItem::updateCallDuration()
{
    TVX_LOG_DEBUG("{} timer", Q_FUNC_INFO);
    // Stops itself once there is nothing to count. A flashy key gets call info too, but its timer
    // ends at the first tick, since durations run only in the active state.
    if (!m_key || !m_key->callInfo() || m_key->state() != YXPFunctionKeyStateActive) {
        if (m_updateCallDurationTimer)
            m_updateCallDurationTimer->stop();
        return;
    }
    QVariantList calls;
    // Works on a copy of the list and raises each call's duration by 1, so 59 becomes 60; a call
    // without a duration starts from 0. The next answer from the server replaces these counted
    // values.
    for (const QVariant &v : *m_key->callInfo()) {
        QVariantMap call = v.toMap();
        call.insert(YXPCallInfoKeyDuration, call.value(YXPCallInfoKeyDuration).toLongLong() + 1);
        calls.append(call);
    }
    // Written back to the key instead of the tip, so the text is rebuilt on the same path as after
    // an answer: callInfoChanged leads to updateToolTips().
    m_key->setCallInfo(calls);
}
