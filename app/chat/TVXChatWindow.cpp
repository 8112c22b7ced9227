#include "TVXChatWindow.h"

#include "TVXChatView.h"
#include "TVXChatViewController.h"
#include "TVXChatWindowController.h"
#include "TVXTabStyle.h"

#include "ChatWindowDrops.h"
#include "TVXHighlightView.h"

#include <QDragEnterEvent>
#include <QEvent>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

TVXChatWindow::TVXChatWindow(TVXChatWindowController *controller, ChatMessageBodyCache *bodies, QWidget *parent)
    : QWidget(parent), m_controller(controller), m_bodies(bodies)
{
    setObjectName(QString::fromLatin1(Identifier));
    setWindowTitle(tr("Chat"));
    resize(520, 620);
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("chatTabs"));
    m_tabs->setTabsClosable(true);
    m_tabs->setExpanding(false);
    m_tabs->setDocumentMode(true);
    m_tabs->setElideMode(Qt::ElideRight);
    m_stack = new QStackedWidget(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_tabs);
    layout->addWidget(m_stack, 1);

    setAcceptDrops(true);
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (m_binding || index < 0 || !m_controller)
            return;
        m_controller->selectChat(m_tabs->tabData(index).value<TVXChatViewController *>());
    });
    connect(m_tabs, &QTabBar::tabCloseRequested, this, [this](int index) {
        if (m_controller)
            m_controller->closeChat(m_tabs->tabData(index).value<TVXChatViewController *>());
    });
    connect(controller, &TVXChatWindowController::chatOpened, this, &TVXChatWindow::addChat);
    connect(controller, &TVXChatWindowController::chatClosed, this, &TVXChatWindow::removeChat);
    connect(controller, &TVXChatWindowController::selectedChatChanged, this, &TVXChatWindow::selectionChanged);
    for (TVXChatViewController *chat : controller->chats())
        addChat(chat);
    selectionChanged(controller->selectedChat());
}

QString TVXChatWindow::tabText(const TVXChatViewController *chat)
{
    if (!chat)
        return {};
    if (chat->showObjectCount() && chat->objectCount() > 0)
        return chat->title() + QStringLiteral(" (") + TVXTabStyle::objectCountText(quint64(chat->objectCount())) +
               QLatin1Char(')');
    return chat->title();
}

int TVXChatWindow::tabOf(TVXChatViewController *chat) const
{
    for (int i = 0; i < m_tabs->count(); ++i)
        if (m_tabs->tabData(i).value<TVXChatViewController *>() == chat)
            return i;
    return -1;
}

TVXChatView *TVXChatWindow::currentView() const
{
    return qobject_cast<TVXChatView *>(m_stack->currentWidget());
}

void TVXChatWindow::addChat(TVXChatViewController *chat)
{
    if (m_views.contains(chat))
        return;
    auto *view = new TVXChatView(m_controller, chat, m_bodies, m_stack);
    m_views.insert(chat, view);
    m_stack->addWidget(view);
    m_binding = true;
    const int index = m_tabs->addTab(tabText(chat));
    m_tabs->setTabData(index, QVariant::fromValue(chat));
    m_binding = false;
    connect(chat, &TVXChatViewController::titleChanged, this, [this, chat] { updateTab(chat); });
    connect(chat, &TVXChatViewController::objectCountChanged, this, [this, chat] { updateTab(chat); });
}

void TVXChatWindow::removeChat(TVXChatViewController *chat)
{
    const int index = tabOf(chat);
    m_binding = true;
    if (index >= 0)
        m_tabs->removeTab(index);
    m_binding = false;
    if (TVXChatView *view = m_views.take(chat)) {
        m_stack->removeWidget(view);
        view->deleteLater();
    }
    disconnect(chat, nullptr, this, nullptr);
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
    if (index >= 0)
        m_tabs->setTabText(index, tabText(chat));
}

bool TVXChatWindow::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate && m_controller)
        m_controller->setWindowActive(true);
    else if (event->type() == QEvent::WindowDeactivate && m_controller)
        m_controller->setWindowActive(false);
    return QWidget::event(event);
}

void TVXChatWindow::dragEnterEvent(QDragEnterEvent *event)
{
    const auto target = ChatWindowDrops::targetFor(event->mimeData());
    if (!target) {
        event->ignore();
        return;
    }
    if (!m_highlight)
        m_highlight = new TVXHighlightView(this);
    m_highlight->setGeometry(rect());
    m_highlight->setTitle(target->title);
    m_highlight->show();
    m_highlight->raise();
    event->acceptProposedAction();
}

void TVXChatWindow::dragLeaveEvent(QDragLeaveEvent *event)
{
    if (m_highlight)
        m_highlight->hide();
    QWidget::dragLeaveEvent(event);
}

void TVXChatWindow::dropEvent(QDropEvent *event)
{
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
