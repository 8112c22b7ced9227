#include "TVXChatViewController.h"

#include "ChatConstants.h"
#include "Log.h"
#include "TVXChatWindowController.h"
#include "TVXMessageArchivingCoreDataStorage.h"

#include <QCoreApplication>
#include <QUuid>
#include <QXmlStreamWriter>
#include <QXmppClient.h>
#include <QXmppDataForm.h>
#include <QXmppElement.h>
#include <QXmppMessage.h>
#include <QXmppMucManager.h>
#include <QXmppUtils.h>

namespace {

constexpr int ActiveStateDelayMs = 500;

QString tr(const char *text)
{
    return QCoreApplication::translate("TVXChatViewController", text);
}

} // namespace

TVXChatViewController::TVXChatViewController(TVXChatWindowController *controller, const QString &jid,
                                             const QStringList &jidsToAdd, QObject *parent)
    : QObject(parent), m_controller(controller), m_jid(QXmppUtils::jidToBareJid(jid).toLower()),
      m_icon(QStringLiteral("icon_bubble_grey"))
{
    m_activeTimer.setSingleShot(true);
    m_activeTimer.setInterval(ActiveStateDelayMs);
    connect(&m_activeTimer, &QTimer::timeout, this, [this] {
        if (m_chatState == StateComposing)
            sendChatStateMessage(StateActive);
    });
    // A fresh UUID; the server folds a JID's node to lower case, so the room is known by that form.
    if (m_jid.isEmpty() && !jidsToAdd.isEmpty() && m_controller)
        m_jid = (QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('@') + m_controller->roomDomain()).toLower();
    m_muc = isRoomJid(m_jid);
    if (m_muc) {
        m_jidsToAdd = jidsToAdd;
        m_title = tr("Group Chat");
    } else {
        m_title = m_controller ? m_controller->nameForJID(m_jid) : QXmppUtils::jidToUser(m_jid);
    }
    m_inputEnabled = m_controller && m_controller->isAuthenticated();
    if (m_muc && m_inputEnabled)
        joinRoom();
}

TVXChatViewController::~TVXChatViewController()
{
    leaveRoom();
}

bool TVXChatViewController::isRoomJid(const QString &jid)
{
    return QXmppUtils::jidToDomain(jid).startsWith(QLatin1String(ChatConstants::RoomDomainPrefix), Qt::CaseInsensitive);
}

void TVXChatViewController::setTitle(const QString &title)
{
    if (title != m_title) {
        m_title = title;
        emit titleChanged();
    }
}

void TVXChatViewController::setIcon(const QString &icon)
{
    if (icon != m_icon) {
        m_icon = icon;
        emit iconChanged();
    }
}

void TVXChatViewController::setInputEnabled(bool enabled)
{
    if (enabled != m_inputEnabled) {
        m_inputEnabled = enabled;
        emit inputEnabledChanged();
    }
}

void TVXChatViewController::updateObjectCount()
{
    if (m_selectedInKeyWindow)
        return;
    m_showObjectCount = true;
    ++m_objectCount;
    emit objectCountChanged();
}

void TVXChatViewController::resetObjectCount()
{
    if (m_objectCount == 0)
        return;
    m_showObjectCount = false;
    m_objectCount = 0;
    emit objectCountChanged();
    emit didReadChatMessages();
}

// --- Sending

void TVXChatViewController::sendMessage(const QString &text)
{
    if (text.isEmpty() || !m_controller)
        return;
    QXmppMessage message;
    message.setId(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    message.setTo(m_jid);
    message.setBody(text);
    if (m_muc) {
        message.setType(QXmppMessage::GroupChat);
    } else {
        message.setType(QXmppMessage::Chat);
        if (m_chatState == StateNone || m_chatState == StateComposing) {
            message.setState(QXmppMessage::Active);
            m_chatState = StateActive;
        }
    }
    m_controller->sendMessageStanza(message);
}

void TVXChatViewController::sendChatStateMessage(int state)
{
    if (m_muc || state == StateNone || !m_controller)
        return;
    QXmppMessage message;
    message.setId(QString());
    message.setTo(m_jid);
    message.setType(QXmppMessage::Chat);
    message.setState(state == StateComposing ? QXmppMessage::Composing : QXmppMessage::Active);
    m_chatState = state;
    m_controller->sendMessageStanza(message);
}

void TVXChatViewController::viewDidAppear()
{
    if (m_chatState == StateNone)
        sendChatStateMessage(StateActive);
}

void TVXChatViewController::editingBegan()
{
    m_activeTimer.stop();
    if (m_chatState == StateActive)
        sendChatStateMessage(StateComposing);
}

void TVXChatViewController::editingEnded()
{
    m_activeTimer.start();
}

void TVXChatViewController::addInfoLine(const QString &text)
{
    if (!m_controller || !m_controller->storage())
        return;
    ArchivedChatMessage record;
    record.streamBareJidStr = m_controller->archiveBareJid();
    record.bareJidStr = m_jid;
    record.body = text;
    record.timestamp = m_controller->storage()->now();
    record.outgoing = false;
    record.type = QString::fromLatin1(ChatConstants::InfoLineType);
    record.from = m_jid;
    m_controller->storage()->insert(record);
}

// --- Stream and room

void TVXChatViewController::streamDidAuthenticate()
{
    setInputEnabled(true);
    if (m_muc)
        joinRoom();
    else if (m_controller)
        setTitle(m_controller->nameForJID(m_jid));
}

void TVXChatViewController::streamDidDisconnect()
{
    setInputEnabled(false);
    if (m_muc) {
        setIcon(QStringLiteral("icon_bubble_grey"));
        // The server forgot the occupant with the stream; the next authentication joins a fresh room object.
        delete m_room.data();
    }
}

void TVXChatViewController::joinRoom()
{
    if (!m_controller || !m_controller->muc())
        return;
    if (!m_room) {
        m_room = m_controller->muc()->addRoom(m_jid);
        connect(m_room, &QXmppMucRoom::joined, this, &TVXChatViewController::roomJoined);
        connect(m_room, &QXmppMucRoom::configurationReceived, this, [this](const QXmppDataForm &form) {
            // The server's defaults: an instant room.
            QXmppDataForm submit(form);
            submit.setType(QXmppDataForm::Submit);
            m_room->setConfiguration(submit);
        });
        connect(m_room, &QXmppMucRoom::participantAdded, this, [this](const QString &jid) {
            if (QXmppUtils::jidToResource(jid) == m_room->nickName())
                return;
            setIcon(QStringLiteral("icon_bubble_available"));
            addInfoLine(tr("%1 joined the chat room.")
                            .arg(TVXChatWindowController::nameAndJabberID(QXmppUtils::jidToResource(jid)).first));
        });
        connect(m_room, &QXmppMucRoom::participantRemoved, this, [this](const QString &jid) {
            if (QXmppUtils::jidToResource(jid) == m_room->nickName())
                return;
            addInfoLine(
                tr("%1 left the chat room.").arg(TVXChatWindowController::nameAndJabberID(QXmppUtils::jidToResource(jid)).first));
        });
    }
    m_room->setNickName(m_controller->roomNickname());
    if (!m_room->isJoined())
        m_room->join();
}

void TVXChatViewController::roomCreated()
{
    TVX_LOG_DEBUG("Room {} created.", m_jid);
    if (m_room)
        m_room->requestConfiguration();
    setIcon(QStringLiteral("icon_bubble_available"));
}

void TVXChatViewController::roomJoined()
{
    TVX_LOG_DEBUG("Room {} joined.", m_jid);
    setIcon(QStringLiteral("icon_bubble_available"));
    const QStringList people = std::exchange(m_jidsToAdd, {});
    for (const QString &jid : people) {
        // A mediated invitation (XEP-0045), sent through the room.
        QXmppElement reason;
        reason.setTagName(QStringLiteral("reason"));
        reason.setValue(tr("Please join my chat room"));
        QXmppElement invite;
        invite.setTagName(QStringLiteral("invite"));
        invite.setAttribute(QStringLiteral("to"), jid);
        invite.appendChild(reason);
        QXmppElement x;
        x.setTagName(QStringLiteral("x"));
        x.setAttribute(QStringLiteral("xmlns"), QStringLiteral("http://jabber.org/protocol/muc#user"));
        x.appendChild(invite);
        QXmppMessage message;
        message.setTo(m_jid);
        message.setType(QXmppMessage::Normal);
        message.setExtensions({x});
        if (m_controller)
            m_controller->stream()->sendPacket(message);
    }
}

void TVXChatViewController::roomDestroyed()
{
    setIcon(QStringLiteral("icon_bubble_grey"));
    setInputEnabled(false);
    addInfoLine(tr("The chat room has been closed."));
}

void TVXChatViewController::leaveRoom()
{
    if (m_room) {
        if (m_room->isJoined())
            m_room->leave();
        m_room->disconnect(this);
        m_room->deleteLater();
        m_room = nullptr;
    }
}
