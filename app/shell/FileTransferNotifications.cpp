#include "FileTransferNotifications.h"

#include "ClientContext.h"
#include "NotificationCenter.h"
#include "TVXChatFileTransfer.h"
#include "TVXChatWindowController.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

struct Row {
    const char *notification;
    const char *title;
    const char *text;
    bool fileFirst; // the text's arguments: file then name, else name then file
};

// In the order they are observed.
const Row Rows[] = {
    {TVXChatFileTransferIncomingFileTransferDidSucceedNotification, QT_TRANSLATE_NOOP("Chat", "File Received"),
     QT_TRANSLATE_NOOP("Chat", "Received file \u201C%1\u201D from %2."), true},
    {TVXChatFileTransferIncomingFileTransferDidFailNotification, QT_TRANSLATE_NOOP("Chat", "File Transmission Failed"),
     QT_TRANSLATE_NOOP("Chat", "Could not receive file \u201C%1\u201D from %2."), true},
    {TVXChatFileTransferOutgoingFileTransferDidSucceedNotification, QT_TRANSLATE_NOOP("Chat", "File Sent"),
     QT_TRANSLATE_NOOP("Chat", "%1 has received file \u201C%2\u201D."), false},
    {TVXChatFileTransferOutgoingFileTransferWasRejectedNotification, QT_TRANSLATE_NOOP("Chat", "File Transmission Rejected"),
     QT_TRANSLATE_NOOP("Chat", "Sending file \u201C%1\u201D to %2 has been rejected."), true},
    {TVXChatFileTransferOutgoingFileTransferDidFailNotification, QT_TRANSLATE_NOOP("Chat", "File Transmission Failed"),
     QT_TRANSLATE_NOOP("Chat", "Could not send file \u201C%1\u201D to %2."), true},
};

} // namespace

FileTransferNotifications::FileTransferNotifications(std::function<QString(const QString &)> nameForJID)
    : m_nameForJID(std::move(nameForJID))
{
    const QPointer<FileTransferNotifications> self(this);
    for (const Row &row : Rows)
        NotificationCenter::defaultCenter()->addObserver(this, QString::fromLatin1(row.notification),
                                                         [self](const Notification &n) {
                                                             if (self)
                                                                 self->handleFileTransferNotification(n);
                                                         });
}

FileTransferNotifications::~FileTransferNotifications()
{
    NotificationCenter::defaultCenter()->removeObserver(this);
}

std::pair<QString, QString> FileTransferNotifications::textsFor(const Notification &notification) const
{
    const QVariant fileValue = notification.userInfo.value(QString::fromLatin1(ChatFileTransferKeys::FileName));
    const QString file = fileValue.userType() == QMetaType::QString ? fileValue.toString() : QString();
    const QString jid = notification.userInfo.value(QString::fromLatin1(ChatFileTransferKeys::JID)).toString();
    QString name;
    if (!jid.isEmpty()) {
        if (m_nameForJID) {
            name = m_nameForJID(jid);
        } else if (auto *chat = ClientContext::program().service<TVXChatWindowController>()) {
            name = chat->nameForJID(jid);
        }
    }
    for (const Row &row : Rows) {
        if (notification.name != QLatin1String(row.notification))
            continue;
        const QString text = QCoreApplication::translate("Chat", row.text);
        return {QCoreApplication::translate("Chat", row.title), row.fileFirst ? text.arg(file, name) : text.arg(name, file)};
    }
    return {};
}

void FileTransferNotifications::handleFileTransferNotification(const Notification &notification)
{
    const auto [title, text] = textsFor(notification);
    if (title.isEmpty())
        return;
    if (UserNotificationControllerProtool *controller = userNotificationController())
        controller->deliverNotification(title, text, {}, QImage());
}
