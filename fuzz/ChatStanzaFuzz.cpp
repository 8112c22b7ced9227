// libFuzzer target over what the chat stream reads: any bytes that parse as XML go, as the stanza QXmpp hands its
// extensions, through the archive's handler (an in-memory archive), the chat controller's raw-stanza reader
// (room presences, invitations) and, parsed as a message, its message handler. Checks that rooms are opened only
// on the own server's chatrooms domain, that the archive's folded search finds only what holds the text, that one stanza opens at
// most one conversation, and that archived rows stay within their bounds.
#include "ChatConstants.h"
#include "FuzzCheck.h"
#include "Settings.h"
#include "TVXChatViewController.h"
#include "TVXChatWindowController.h"
#include "TVXMessageArchiving.h"
#include "TVXMessageArchivingCoreDataStorage.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QXmppClient.h>
#include <QXmppMessage.h>
#include <QXmppUtils.h>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "chatstanza_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;
    static Settings settings(dir.filePath(QStringLiteral("settings.conf")));
    static TVXMessageArchivingCoreDataStorage storage(dir.filePath(QStringLiteral("archive.sqlite")));
    static TVXChatWindowController chat(&settings, &storage);
    static const bool ready = [] {
        QXmppConfiguration &config = chat.stream()->configuration();
        config.setUser(QStringLiteral("2001"));
        config.setDomain(QStringLiteral("localhost"));
        chat.messageArchiving()->setStreamBareJid(QStringLiteral("2001@localhost"));
        chat.messageArchiving()->setActive(true);
        return true;
    }();
    Q_UNUSED(ready);

    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char *>(data), int(size)), true))
        return 0;
    const QDomElement stanza = document.documentElement();
    const int chatsBefore = chat.chats().size();
    chat.messageArchiving()->handleStanza(stanza);
    chat.rawStanza(stanza);
    if (stanza.tagName() == QLatin1String("message")) {
        QXmppMessage message;
        message.parse(stanza);
        chat.messageReceived(message);
        const auto [nick, jid] = TVXChatWindowController::nameAndJabberID(QXmppUtils::jidToResource(message.from()));
        fuzzCheck(nick.size() <= message.from().size(), "a nickname longer than its address");
        fuzzCheck(!jid || jid->size() <= message.from().size(), "a nickname's address longer than the resource");
    }
    fuzzCheck(chat.chats().size() <= chatsBefore + 1, "one stanza opened more than one conversation");
    for (TVXChatViewController *conversation : chat.chats()) {
        fuzzCheck(!conversation->isMUC() || QXmppUtils::jidToDomain(conversation->JID()) == QLatin1String("chatrooms.localhost"),
                  "a room opened outside the own server's chatrooms domain");
        fuzzCheck(conversation->JID().size() <= ChatConstants::MaxJidCharacters, "a conversation with an oversized address");
    }
    for (const ArchivedChatMessage &row : storage.allMessages())
        fuzzCheck(row.body.size() <= ChatConstants::MaxBodyCharacters, "an archived body over its bound");
    // The archive's search folds both sides in SQL: every hit contains the folded text.
    if (stanza.tagName() == QLatin1String("message")) {
        QString text = stanza.firstChildElement(QStringLiteral("body")).text().left(40);
        if (!text.isEmpty() && QChar(text.back()).isHighSurrogate())
            text.chop(1);
        const QString folded = TVXMessageArchivingCoreDataStorage::fold(text);
        for (const ArchivedChatMessage &row : storage.messagesContaining(QStringLiteral("2001@localhost"), text, 5))
            fuzzCheck(TVXMessageArchivingCoreDataStorage::fold(row.body).contains(folded), "a search hit without the text");
    }
    if (chat.chats().size() > 50)
        chat.closeAllTabs();
    if (storage.allMessages().size() > 200)
        storage.transaction([] { storage.database().exec(QStringLiteral("DELETE FROM messages")); });
    return 0;
}
