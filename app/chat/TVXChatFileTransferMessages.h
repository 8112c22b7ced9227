#pragma once

#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <optional>

class QXmppClient;
class TVXMessageArchivingCoreDataStorage;
struct Notification;

// One archived file-transfer record as the chat views read it back: a "message" element of type
// "x-tolvanex-filetransfer" with, in order, "body" (the event key: "File sent", "File received", "File transfer
// failed", "File transfer rejected"), "fileName", an optional "fileURL" and an optional empty "error" with
// type="cancel" and the error's code.
struct ChatFileTransferRecord {
    QString event;
    QString fileName;
    std::optional<QUrl> fileURL; // a local file only
    std::optional<int> errorCode;

    // The event key's text in the table "Chat" (the key itself in English); a failure adds why in parentheses when
    // its code tells ("File transfer failed (no answer)").
    QString title() const;
    // The stored element; from is the sender's full JID (incoming), to the recipient's (outgoing).
    QString toXml(const QString &from, const QString &to) const;
    // None for anything else than such an element, or one longer than MaxStanzaCharacters.
    static std::optional<ChatFileTransferRecord> fromXml(const QString &xml);
    static constexpr int MaxStanzaCharacters = 64 * 1024;
};

Q_DECLARE_METATYPE(ChatFileTransferRecord)

// Writes one record into the local archive per file-transfer outcome (TVXChatFileTransfer's notifications from any
// sender), filed under the partner's bare JID so the conversation with them shows it; never sent. An outcome without
// the entries its record needs (a transfer that never started, a pasted image's rejection) leaves nothing.
//
// Runs on the thread that posts the notifications (the main thread); the store is used from there.
class TVXChatFileTransferMessages : public QObject {
    Q_OBJECT
public:
    TVXChatFileTransferMessages(QXmppClient *stream, TVXMessageArchivingCoreDataStorage *messageArchivingStorage,
                                QObject *parent = nullptr);
    ~TVXChatFileTransferMessages() override;

private:
    void handle(const Notification &notification);

    QPointer<QXmppClient> m_stream;
    QPointer<TVXMessageArchivingCoreDataStorage> m_storage;
};
