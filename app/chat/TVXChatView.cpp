#include "TVXChatView.h"

#include "ChatMessagesModel.h"
#include "ChatMessagesViewController.h"
#include "Log.h"
#include "TVXChatTextField.h"
#include "TVXChatViewController.h"
#include "TVXChatWindowController.h"

#include <QVBoxLayout>

TVXChatView::TVXChatView(TVXChatWindowController *controller, TVXChatViewController *chat, ChatMessageBodyCache *bodies,
                         QWidget *parent)
    : QWidget(parent), m_chat(chat)
{
    setObjectName(QStringLiteral("chatView"));
    m_model = new ChatMessagesModel(controller->storage(), controller->archiveBareJid(), chat->JID(), this);
    connect(controller, &TVXChatWindowController::authenticated, m_model,
            [this, controller] { m_model->setStreamBareJid(controller->archiveBareJid()); });
    TVX_LOG_DEBUG("Chat view of {} opened with {} archived messages.", chat->JID(), m_model->rowCount());
    m_messages = new ChatMessagesViewController(m_model, bodies, this);
    m_field = new TVXChatTextField(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 6);
    layout->setSpacing(6);
    layout->addWidget(m_messages, 1);
    auto *fieldRow = new QVBoxLayout;
    fieldRow->setContentsMargins(8, 0, 8, 0);
    fieldRow->addWidget(m_field);
    layout->addLayout(fieldRow);

    m_field->setEnabled(chat->isInputEnabled());
    connect(chat, &TVXChatViewController::inputEnabledChanged, this,
            [this] { m_field->setEnabled(m_chat && m_chat->isInputEnabled()); });
    connect(m_field, &TVXChatTextField::sendRequested, chat, &TVXChatViewController::sendMessage);
    connect(m_field, &TVXChatTextField::editingBegan, chat, &TVXChatViewController::editingBegan);
    connect(m_field, &TVXChatTextField::editingEnded, chat, &TVXChatViewController::editingEnded);
}

void TVXChatView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_field->setFocus();
    if (m_chat)
        m_chat->viewDidAppear();
}
