/*
 * Shows the controller's conversations as tabs over a stack of views, with a start view while
 * there are none. The controller decides which chats exist and which is selected: clicks on tabs
 * become requests to it, and its signals come back to addChat, removeChat and selectionChanged,
 * which change the widgets. The flag m_binding is set during such changes so that the tab bar's
 * own signal is not taken for a click. The window also works out whether it or a question over it
 * is active and reports that to the controller, and it takes drops that start a chat.
 */
#include "TVXChatWindow.h"

#include "ChatMessagesViewController.h"
#include "ChatWindowDrops.h"
#include "Log.h"
#include "TVXAlertWindow.h"
#include "TVXChatFileTransfer.h"
#include "TVXChatPresenceValueTransformers.h"
#include "TVXChatStartView.h"
#include "TVXChatView.h"
#include "TVXChatViewController.h"
#include "TVXChatWindowController.h"
#include "TVXHighlightView.h"
#include "TVXTabBarView.h"
#include "TVXTabStyle.h"
#include "TVXTheme.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QEvent>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

TVXChatWindow::TVXChatWindow(TVXChatWindowController *controller, ChatMessageBodyCache *bodies, QWidget *parent)
    : TVXThemeWindow(parent), m_controller(controller), m_bodies(bodies)
{
    setObjectName(QString::fromLatin1(Identifier));
    setTitle(tr("Chat"));
    setTitlebarSeparator(false);
    // The controller keeps the conversations: closed, the window is made again when next opened.
    setReleasedWhenClosed(true);
    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("chatContent"));
    setContentView(content);
    m_tabs = new TVXTabBarView(content);
    m_tabs->setObjectName(QStringLiteral("chatTabs"));
    m_tabs->setStyleNamed(TVXTabStyle::name());
    m_tabs->setSizesButtonsToFit(false);
    m_tabs->setButtonWidths(80, 10000, 10000);
    m_tabs->setTabsClosable(true);
    m_tabs->setShowsCloseButtonsOnHover(true);
    m_tabs->setShowsAddButton(false);
    m_tabs->setCanCloseOnlyTab(true);
    m_stack = new QStackedWidget(content);
    m_start = new TVXChatStartView(controller, m_stack);
    m_stack->addWidget(m_start);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_tabs);
    layout->addWidget(m_stack, 1);
    resize(520, 620);

    setAcceptDrops(true);
    // Changes made by the window itself arrive here as well, and m_binding filters them out, so
    // that only the user's choice of a tab reaches the controller.
    connect(m_tabs, &TVXTabBarView::currentChanged, this, [this](int index) {
        if (m_binding || index < 0 || !m_controller)
            return;
        m_controller->selectChat(m_tabs->tabIdentifier(index).value<TVXChatViewController *>());
    });
    connect(m_tabs, &TVXTabBarView::tabCloseRequested, this, [this](int index) {
        if (m_controller)
            m_controller->closeChat(m_tabs->tabIdentifier(index).value<TVXChatViewController *>());
    });
    connect(controller, &TVXChatWindowController::chatOpened, this, &TVXChatWindow::addChat);
    connect(controller, &TVXChatWindowController::chatClosed, this, &TVXChatWindow::removeChat);
    connect(controller, &TVXChatWindowController::selectedChatChanged, this, &TVXChatWindow::selectionChanged);
    // The active window moves among the program's windows (a question over this one) and away.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &TVXChatWindow::updateActivation);
    connect(qApp, &QApplication::focusChanged, this, &TVXChatWindow::updateActivation);
    if (TVXChatFileTransfer *transfers = controller->fileTransfer())
        connect(transfers, &TVXChatFileTransfer::questionShown, this, &TVXChatWindow::questionShown);
    // A window made later than the conversations takes over those already open. The selection is
    // applied after them because selectionChanged ignores a chat that has no tab.
    for (TVXChatViewController *chat : controller->chats())
        addChat(chat);
    selectionChanged(controller->selectedChat());
    updateStartView();
}

// Switches only towards the start view. The way back to a conversation is taken by addChat and
// selectionChanged.
void TVXChatWindow::updateStartView()
{
    // No conversation: how to start one, instead of an empty window.
    const bool none = m_views.isEmpty();
    m_tabs->setVisible(!none);
    if (none)
        m_stack->setCurrentWidget(m_start);
}

QIcon TVXChatWindow::tabIcon(const QString &name)
{
    const QImage image = TVXChatStatusImageValueTransformer::image(name);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

QColor TVXChatWindow::objectCountColor(const TVXChatViewController *chat)
{
    const QVariant colour = chat ? chat->property("objectCountColor") : QVariant();
    return colour.canConvert<QColor>() && colour.value<QColor>().isValid() ? colour.value<QColor>()
                                                                           : QColor::fromRgbF(1.0, 0, 0, 0.8);
}

// A chat without the property counts as closable; only an explicit false hides the button.
bool TVXChatWindow::hasCloseButton(const TVXChatViewController *chat)
{
    const QVariant has = chat ? chat->property("hasCloseButton") : QVariant();
    return !has.isValid() || has.toBool();
}

// Prefers the chat window when it is visible, then takes the first visible top-level window that
// is neither popup nor tooltip. The result is null when the program shows no such window.
QWidget *TVXChatWindow::attentionWindow(QWidget *chatWindow)
{
    if (chatWindow && chatWindow->isVisible())
        return chatWindow->window();
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->isWindow() && widget->isVisible() &&
            !(widget->windowType() == Qt::Popup || widget->windowType() == Qt::ToolTip))
            return widget;
    return nullptr;
}

// The chat is searched through the tabs' identifiers each time, because indexes shift when a tab
// is removed. Returns -1 for a chat without a tab.
int TVXChatWindow::tabOf(TVXChatViewController *chat) const
{
    for (int i = 0; i < m_tabs->count(); ++i)
        if (m_tabs->tabIdentifier(i).value<TVXChatViewController *>() == chat)
            return i;
    return -1;
}

// Null while the start view is shown, since the cast fails for it.
TVXChatView *TVXChatWindow::currentView() const
{
    return qobject_cast<TVXChatView *>(m_stack->currentWidget());
}

// A chat already present is skipped, so one chat never gets two tabs.
void TVXChatWindow::addChat(TVXChatViewController *chat)
{
    if (m_views.contains(chat))
        return;
    auto *view = new TVXChatView(m_controller, chat, m_bodies, m_stack);
    m_views.insert(chat, view);
    m_stack->addWidget(view);
    // The new tab has no identifier until the next call. A currentChanged raised in between would
    // pass a null chat to the controller.
    m_binding = true;
    const int index = m_tabs->addTab(chat->title());
    m_tabs->setTabIdentifier(index, QVariant::fromValue(chat));
    m_binding = false;
    TVX_LOG_DEBUG("Chat tab of {} added.", chat->JID());
    updateTab(chat);
    connect(chat, &TVXChatViewController::titleChanged, this, [this, chat] { updateTab(chat); });
    connect(chat, &TVXChatViewController::iconChanged, this, [this, chat] { updateTab(chat); });
    connect(chat, &TVXChatViewController::objectCountChanged, this, [this, chat] { updateTab(chat); });
    if (m_stack->currentWidget() == m_start)
        m_stack->setCurrentWidget(view);
    updateStartView();
}

// The chat must still be alive here, since its signals are disconnected below. Removing a tab can
// move the current one, and m_binding keeps that from reaching the controller as a selection.
void TVXChatWindow::removeChat(TVXChatViewController *chat)
{
    const int index = tabOf(chat);
    m_binding = true;
    if (index >= 0)
        m_tabs->removeTab(index);
    m_binding = false;
    if (TVXChatView *view = m_views.take(chat)) {
        // The stack only lets go of the view and does not delete it, hence the deferred deletion.
        m_stack->removeWidget(view);
        view->deleteLater();
    }
    disconnect(chat, nullptr, this, nullptr);
    updateStartView();
}

void TVXChatWindow::selectionChanged(TVXChatViewController *chat)
{
    const int index = tabOf(chat);
    if (index < 0)
        return;
    m_binding = true;
    m_tabs->setCurrentIndex(index);
    m_binding = false;
    if (TVXChatView *view = m_views.value(chat))
        m_stack->setCurrentWidget(view);
}

void TVXChatWindow::updateTab(TVXChatViewController *chat)
{
    const int index = tabOf(chat);
    if (index < 0)
        return;
    m_tabs->setTabTitle(index, chat->title());
    m_tabs->setTabIcon(index, tabIcon(chat->icon()));
    // The count is raised to zero before the cast, because -1 as an unsigned 64-bit number would
    // show as 18446744073709551615.
    m_tabs->setObjectCount(index, quint64(std::max(0, chat->objectCount())));
    m_tabs->setShowObjectCount(index, chat->showObjectCount() && chat->objectCount() > 0);
    m_tabs->setObjectCountColor(index, objectCountColor(chat));
    m_tabs->setTabHasCloseButton(index, hasCloseButton(chat));
}

bool TVXChatWindow::event(QEvent *event)
{
    const bool result = TVXThemeWindow::event(event);
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        updateActivation();
    return result;
}

// Climbs from the active window through the windows of its parents, so a sheet on a sheet of this
// window still counts. Questions without such a parent link are found in m_questions.
bool TVXChatWindow::holdsActivation() const
{
    QWidget *active = QApplication::activeWindow();
    if (!active || !isVisible())
        return false;
    for (QWidget *w = active; w; w = w->parentWidget() ? w->parentWidget()->window() : nullptr)
        if (w == window())
            return true;
    return m_questions.contains(active);
}

// Called from several focus and activation signals, often for one and the same change, and reports
// to the controller only when the result differs from m_active.
void TVXChatWindow::updateActivation()
{
    QWidget *active = QApplication::activeWindow();
    // A question or sheet over the window was answered and the keyboard went nowhere (no window manager gives it
    // back): the window takes it again, as it had it before the question. Whether the question went is known once
    // its closing is done.
    if (!active && m_overDialog) {
        // m_overDialog and m_dialog still describe the previous call here. The dialog is copied
        // into the lambda because the member is overwritten below, before the timer runs.
        QTimer::singleShot(0, this, [this, dialog = m_dialog] {
            if (!QApplication::activeWindow() && (!dialog || !dialog->isVisible()) && isVisible())
                window()->activateWindow();
        });
    }
    const bool holds = holdsActivation();
    m_overDialog = holds && active != window();
    m_dialog = m_overDialog ? active : nullptr;
    if (holds == m_active)
        return;
    m_active = holds;
    TVX_LOG_DEBUG("Chat window {}.", holds ? "key" : "no longer key");
    if (m_controller)
        m_controller->setWindowActive(holds);
}

// A question counts as part of this window only if the window was active when it appeared. One
// that appears while the user works elsewhere must not make the chat look active.
void TVXChatWindow::questionShown(TVXAlertWindow *question)
{
    m_questions.removeAll(nullptr);
    if (!question)
        return;
    if (m_active)
        m_questions.append(question);
    // Over the shown window, below its tabs and no wider than it, so the conversation stays in sight around it.
    if (!isVisible() || isMinimized())
        return;
    // The limit applies to the question without its frame. With a window 520 wide and a question
    // 400 wide, 416 with its frame, it is 520 - 16 = 504, so the framed question fits the window
    // exactly at most.
    question->setWidthLimit(width() - (question->frameGeometry().width() - question->width()));
    const QPoint topLeft = mapToGlobal(QPoint(0, 0));
    const int belowTabs = m_tabs->mapTo(this, QPoint(0, m_tabs->height())).y();
    question->move(topLeft.x() + (width() - question->frameGeometry().width()) / 2, topLeft.y() + belowTabs + QuestionGap);
    TVX_LOG_DEBUG("File transfer question placed over the chat window: {} wide in {}.", question->frameGeometry().width(),
                  width());
}

void TVXChatWindow::hideEvent(QHideEvent *event)
{
    TVXThemeWindow::hideEvent(event);
    // The check waits for the event loop, so a window hidden and shown again at once keeps its
    // rows. If the window is deleted first, the timer's call is dropped with it.
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            return;
        for (ChatMessagesViewController *list : findChildren<ChatMessagesViewController *>())
            list->releaseRows();
    });
}

void TVXChatWindow::dragEnterEvent(QDragEnterEvent *event)
{
    const auto target = ChatWindowDrops::targetFor(event->mimeData());
    if (!target) {
        event->ignore();
        return;
    }
    QWidget *content = contentView();
    if (!m_highlight)
        m_highlight = new TVXHighlightView(content);
    // The highlight is made once and reused, so its size is set at each drag to follow a window
    // resized in between.
    m_highlight->setGeometry(content->rect());
    m_highlight->setTitle(target->title);
    m_highlight->show();
    m_highlight->raise();
    event->acceptProposedAction();
}

void TVXChatWindow::dragLeaveEvent(QDragLeaveEvent *event)
{
    if (m_highlight)
        m_highlight->hide();
    TVXThemeWindow::dragLeaveEvent(event);
}

void TVXChatWindow::dropEvent(QDropEvent *event)
{
    // Qt sends no leave event when a drag ends in a drop, so the highlight has to be hidden here
    // too.
    if (m_highlight)
        m_highlight->hide();
    const auto target = ChatWindowDrops::targetFor(event->mimeData());
    if (!target || !m_controller) {
        event->ignore();
        return;
    }
    m_controller->startChatWithJabberID(target->jabberID);
    activateWindow();
    raise();
    event->acceptProposedAction();
}
