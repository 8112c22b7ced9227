/*
 * Shows the outcome of chat file transfers to the user. One table drives both ends: the
 * constructor observes each notification named in it, and textsFor() finds the row again by that
 * name to build the title and text. handleFileTransferNotification() joins the two and delivers
 * the result through the injected controller.
 */
#include "FileTransferNotifications.h"

#include "ClientContext.h"
#include "Error.h"
#include "NotificationCenter.h"
#include "TVXChatFileTransfer.h"
#include "TVXChatWindowController.h"

#include <QCoreApplication>
#include <QPointer>

namespace {

// One outcome of a transfer. The strings are untranslated sources, marked for the translation
// tools and translated only when a text is built, so that they follow the translator installed at
// that time.
struct Row {
    const char *notification;
    const char *title;
    const char *text;
    bool fileFirst; // the text's arguments: file then name, else name then file
    bool failure;   // a failure: its error says why
};

// In the order they are observed.
const Row Rows[] = {
    {TVXChatFileTransferIncomingFileTransferDidSucceedNotification, QT_TRANSLATE_NOOP("Chat", "File Received"),
     QT_TRANSLATE_NOOP("Chat", "Received file \u201C%1\u201D from %2."), true, false},
    {TVXChatFileTransferIncomingFileTransferDidFailNotification, QT_TRANSLATE_NOOP("Chat", "File Transmission Failed"),
     QT_TRANSLATE_NOOP("Chat", "Could not receive file \u201C%1\u201D from %2."), true, true},
    {TVXChatFileTransferOutgoingFileTransferDidSucceedNotification, QT_TRANSLATE_NOOP("Chat", "File Sent"),
     QT_TRANSLATE_NOOP("Chat", "%1 has received file \u201C%2\u201D."), false, false},
    {TVXChatFileTransferOutgoingFileTransferWasRejectedNotification, QT_TRANSLATE_NOOP("Chat", "File Transmission Rejected"),
     QT_TRANSLATE_NOOP("Chat", "Sending file \u201C%1\u201D to %2 has been rejected."), true, false},
    {TVXChatFileTransferOutgoingFileTransferDidFailNotification, QT_TRANSLATE_NOOP("Chat", "File Transmission Failed"),
     QT_TRANSLATE_NOOP("Chat", "Could not send file \u201C%1\u201D to %2."), true, true},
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
    // Drops the registrations of all rows at once, as they were all made with this object as the
    // observer.
    NotificationCenter::defaultCenter()->removeObserver(this);
}

std::pair<QString, QString> FileTransferNotifications::textsFor(const Notification &notification) const
{
    const QVariant fileValue = notification.userInfo.value(QString::fromLatin1(ChatFileTransferKeys::FileName));
    // Only a value that really is a string counts as the file name; a number, which toString()
    // would turn into text, leaves the name empty.
    const QString file = fileValue.userType() == QMetaType::QString ? fileValue.toString() : QString();
    const QString jid = notification.userInfo.value(QString::fromLatin1(ChatFileTransferKeys::JID)).toString();
    QString name;
    if (!jid.isEmpty()) {
        // The lookup given at construction goes before the program's chat controller. With neither
        // of them, or with an empty address, the name stays empty and the text is still built.
        if (m_nameForJID) {
            name = m_nameForJID(jid);
        } else if (auto *chat = ClientContext::program().service<TVXChatWindowController>()) {
            name = chat->displayNameForJID(jid);
        }
    }
    for (const Row &row : Rows) {
        if (notification.name != QLatin1String(row.notification))
            continue;
        const QString format = QCoreApplication::translate("Chat", row.text);
        // Both values go in with a single arg() call, which replaces the markers in one pass: a
        // file called "a%2.pdf" keeps its "%2", where two chained calls would put the name into
        // it. For a received file %1 is the file and %2 the name; for "has received file" it is
        // the reverse.
        QString text = row.fileFirst ? format.arg(file, name) : format.arg(name, file);
        // A failure says why, where the transfer knows.
        const QVariant error = notification.userInfo.value(QString::fromLatin1(ChatFileTransferKeys::Error));
        // The reason follows the sentence after a space. Rows that are not failures ignore an
        // error even if the notification carries one.
        if (row.failure && error.canConvert<Error>())
            text += QLatin1Char(' ') + TVXChatFileTransfer::failureReason(error.value<Error>().code(), name);
        return {QCoreApplication::translate("Chat", row.title), text};
    }
    return {};
}

void FileTransferNotifications::handleFileTransferNotification(const Notification &notification)
{
    const auto [title, text] = textsFor(notification);
    // An empty title is how textsFor() reports a name that is not in the table.
    if (title.isEmpty())
        return;
    if (UserNotificationControllerProtocol *controller = userNotificationController())
        controller->deliverNotification(title, text, {}, QImage());
}
