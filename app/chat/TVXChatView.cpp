/*
 * The view joins the message model, its list and the input field of one conversation and wires
 * them to the chat's controller. Text, typing state and confirmed pastes go out to the chat; its
 * input state, highlight titles and requests to come to the front come back. Pasted files and
 * images first pass through askBeforeSending, which returns at once and sends only after the
 * answer. Both controllers are used unchecked in the constructor, so neither may be null there.
 */
#include "TVXChatView.h"

#include "ChatBubbleDelegate.h"
#include "ChatMessagesModel.h"
#include "ChatMessagesViewController.h"
#include "Log.h"
#include "TVXAlertWindow.h"
#include "TVXChatTextField.h"
#include "TVXChatViewController.h"
#include "TVXChatWindowController.h"
#include "TVXDragAndDrop.h"

#include <QPointer>
#include <QVBoxLayout>

TVXChatView::TVXChatView(TVXChatWindowController *controller, TVXChatViewController *chat, ChatMessageBodyCache *bodies,
                         QWidget *parent)
    : QWidget(parent), m_chat(chat)
{
    setObjectName(QStringLiteral("chatView"));
    m_model = new ChatMessagesModel(controller->storage(), controller->archiveBareJid(), chat->JID(), this);
    // The range has a start but no end, so messages that arrive later still fall inside it.
    m_model->setDateRange(ChatMessagesModel::conversationStart(controller->now()), {});
    // The archive address can differ after a login, so it is read again. The controller is
    // captured as a raw pointer because it is also the sender: once it is destroyed, this slot can
    // no longer run.
    connect(controller, &TVXChatWindowController::authenticated, m_model,
            [this, controller] { m_model->setStreamBareJid(controller->archiveBareJid()); });
    TVX_LOG_DEBUG("Chat view of {} opened with {} archived messages.", chat->JID(), m_model->rowCount());
    m_messages = new ChatMessagesViewController(m_model, bodies, this);
    m_messages->bubbleDelegate()->setOwnName(
        [controller = QPointer<TVXChatWindowController>(controller)] { return controller ? controller->ownName() : QString(); });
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
    m_field->setFilePasteAllowed(chat->canSendFiles());
    // inputEnabledChanged renews the file permission as well as the enabled state, so a change in
    // canSendFiles() has to come with that signal to reach the field.
    connect(chat, &TVXChatViewController::inputEnabledChanged, this, [this] {
        m_field->setEnabled(m_chat && m_chat->isInputEnabled());
        m_field->setFilePasteAllowed(m_chat && m_chat->canSendFiles());
    });
    connect(m_field, &TVXChatTextField::filesPasted, this, [this](const QList<QUrl> &files) {
        if (!m_chat)
            return;
        const auto question = m_chat->pasteFilesQuestion(files);
        // The answer arrives after this slot has returned, so the list is captured by value. Three
        // files give one question and then three sendFile calls, with the chat tested before each.
        askBeforeSending(question.messageText, question.informativeText, [chat = m_chat, files] {
            for (const QUrl &file : files)
                if (chat)
                    chat->sendFile(file);
        });
    });
    connect(m_field, &TVXChatTextField::imagesPasted, this, [this](const QList<QImage> &images) {
        if (!m_chat)
            return;
        const auto question = m_chat->pasteImagesQuestion(images.size());
        askBeforeSending(question.messageText, question.informativeText, [chat = m_chat, images] {
            for (const QImage &image : images)
                if (chat)
                    chat->sendImage(image);
        });
    });
    // The field emits sendRequested before editingEnded, so the chat gets the message first and
    // the end of typing after it.
    connect(m_field, &TVXChatTextField::sendRequested, chat, &TVXChatViewController::sendMessage);
    connect(m_field, &TVXChatTextField::editingBegan, chat, &TVXChatViewController::editingBegan);
    connect(m_field, &TVXChatTextField::editingEnded, chat, &TVXChatViewController::editingEnded);

    // A function key or a call dropped here adds the person; the highlight names what the drop would do.
    m_highlight = new TVXHighlightView(this);
    m_highlight->hide();
    // The chat acts as the dragging delegate, and the URI list type lets dropped files reach it
    // along with keys and calls.
    m_dropTarget = new TVXDropTarget(this,
                                     {QString::fromLatin1(TVXFunctionKeyIDPasteboardType),
                                      QString::fromLatin1(TVXCallIDPasteboardType), QStringLiteral("text/uri-list")},
                                     chat, m_highlight);
    // The view can outlive the chat, so the delegate is cleared when the chat is destroyed and
    // later drags do not reach it.
    connect(chat, &QObject::destroyed, m_dropTarget, [target = m_dropTarget] { target->setDraggingDelegate(nullptr); });
    connect(chat, &TVXChatViewController::highlightTitleChanged, m_highlight, &TVXHighlightView::setTitle);
    connect(chat, &TVXChatViewController::orderFrontRequested, this, [this] {
        // window() is asked at the time of the request, so the window that holds the view then is
        // the one raised.
        window()->raise();
        window()->activateWindow();
    });
}

void TVXChatView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The highlight is in no layout, so its geometry is set here to keep it covering the whole
    // view.
    m_highlight->setGeometry(rect());
}

void TVXChatView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // This runs each time the view is shown, not just the first time, so coming back to it puts
    // the cursor in the field and calls viewDidAppear() again.
    m_field->setFocus();
    if (m_chat)
        m_chat->viewDidAppear();
}

void TVXChatView::askBeforeSending(const QString &messageText, const QString &informativeText, std::function<void()> send)
{
    TVXAlert alert;
    alert.messageText = messageText;
    alert.informativeText = informativeText;
    // The test for result 0 below relies on Send being the first button, so the order here and
    // that test must change together.
    alert.buttons = QStringList{tr("Send"), tr("Don\u2019t Send")};
    alert.style = TVXAlertStyle::question;
    auto *question = new TVXAlertWindow(alert);
    question->setObjectName(QStringLiteral("pasteQuestion"));
    // The view is the connection's context: if it is destroyed while the question is open, the
    // answer sends nothing. The callback is moved into the slot because this function returns
    // before the user answers.
    connect(question, &QDialog::finished, this, [send = std::move(send)](int result) {
        if (result == 0)
            send();
    });
    TVXAlertWindow::beginSheet(question, window());
}
