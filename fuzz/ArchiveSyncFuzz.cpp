// libFuzzer target over the server archive's replies: any bytes that parse as XML go, as a list or collection
// reply, through the sync's readers (RSM page, listed collections, a collection's messages with `jid` and `secs`)
// and the archiving decision into an in-memory archive; the element also reaches a sync that sent nothing. Checks
// that no reply is taken without a request, that dates stay within the collection's bounds, that room messages come
// only from their room, and that archived rows stay within their bounds.
#include "ChatConstants.h"
#include "FuzzCheck.h"
#include "Settings.h"
#include "TVXMessageArchiving.h"
#include "TVXMessageArchivingCoreDataStorage.h"
#include "TVXMessageArchivingSync.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QXmppUtils.h>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "archivesync_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir dir;
    static Settings settings(dir.filePath(QStringLiteral("settings.conf")));
    static TVXMessageArchivingCoreDataStorage storage(dir.filePath(QStringLiteral("archive.sqlite")));
    static TVXMessageArchiving archiving(&storage);
    static TVXMessageArchivingSync sync(&archiving, &settings);
    static const bool ready = [] {
        archiving.setStreamBareJid(QStringLiteral("2001@localhost"));
        archiving.setActive(true);
        return true;
    }();
    Q_UNUSED(ready);

    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char *>(data), int(size)), true))
        return 0;
    const QDomElement root = document.documentElement();
    // Nothing was asked: nothing is taken.
    fuzzCheck(!sync.handleStanza(root), "a reply taken without a request");
    fuzzCheck(!sync.isSyncing(), "a reply started a run");

    const QDomElement list = root.tagName() == QLatin1String("iq") ? root.firstChildElement(QStringLiteral("list")) : root;
    const auto page = TVXMessageArchivingSync::readPage(list);
    fuzzCheck(page.index >= -1 && page.count >= -1, "a negative page");
    for (const auto &collection : TVXMessageArchivingSync::readList(list)) {
        fuzzCheck(collection.with.size() <= ChatConstants::MaxJidCharacters, "an oversized collection partner");
        fuzzCheck(QXmppUtils::datetimeFromString(collection.start).isValid(), "a listed collection without a start");
    }

    const QDomElement chat = root.tagName() == QLatin1String("iq") ? root.firstChildElement(QStringLiteral("chat")) : root;
    const QString with = chat.attribute(QStringLiteral("with"));
    const QDateTime start = QXmppUtils::datetimeFromString(chat.attribute(QStringLiteral("start")));
    const auto messages = TVXMessageArchivingSync::readCollection(
        chat, with, start.isValid() ? start : QDateTime::fromSecsSinceEpoch(0, Qt::UTC), QStringLiteral("2001@localhost"));
    const QString room = QXmppUtils::jidToBareJid(with).toLower();
    storage.transaction([&] {
        for (const auto &archived : messages) {
            const QDateTime stamp = archived.message.stamp();
            const QDateTime first = start.isValid() ? start : QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
            fuzzCheck(stamp >= first && stamp <= first.addSecs(TVXMessageArchivingSync::MaxSecs),
                      "a date outside its collection");
            if (archived.message.type() == QXmppMessage::GroupChat)
                fuzzCheck(QXmppUtils::jidToBareJid(archived.message.from()).toLower() == room, "a room message from elsewhere");
            archiving.archiveMessage(archived.message, archived.outgoing);
        }
    });
    for (const ArchivedChatMessage &row : storage.allMessages()) {
        fuzzCheck(row.body.size() <= ChatConstants::MaxBodyCharacters, "an archived body over its bound");
        fuzzCheck(row.bareJidStr.size() <= ChatConstants::MaxJidCharacters, "an archived partner over its bound");
        fuzzCheck(!(row.outgoing.value_or(false) && row.type == QLatin1String("groupchat")), "an own room message archived");
    }
    if (storage.allMessages().size() > 200)
        storage.transaction([] { storage.database().exec(QStringLiteral("DELETE FROM messages")); });
    return 0;
}
