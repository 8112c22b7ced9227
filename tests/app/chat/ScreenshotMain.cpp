// Saves pictures of the chat as PNG files in the folder given as the argument: the chat window with no conversation
// (how to start one, the colleagues); the chat window with two tabs (one
// with an unread badge), a day separator, a link and a phone number; a room with its occupants' colours and an info
// line; the input field with text; a conversation's file transfers with the question of an incoming file. The partners' function
// keys stand beside their messages. Run it on an X server (scripts/screenshots starts a virtual one).
#include "ChatBubbleDelegate.h"
#include "ChatConstants.h"
#include "ChatMessageBodyCache.h"
#include "ChatMessagesModel.h"
#include "ChatMessagesViewController.h"
#include "Error.h"
#include "NotificationCenter.h"
#include "PbxModel.h"
#include "Settings.h"
#include "TVXAlertWindow.h"
#include "TVXChatFileTransfer.h"
#include "TVXChatHistoryWindow.h"
#include "TVXChatHistoryWindowController.h"
#include "TVXChatTextField.h"
#include "TVXChatView.h"
#include "TVXChatViewController.h"
#include "TVXChatWindow.h"
#include "TVXChatWindowController.h"
#include "TVXFunctionKeyController.h"
#include "TVXMessageArchivingCoreDataStorage.h"
#include "TVXTabBarView.h"
#include "TVXTheme.h"
#include "TestSupport.h"
#include "YXIFunctionKey.h"
#include "YXPConstants.h"

#include <QApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QTableView>
#include <QTemporaryDir>
#include <QXmppClient.h>
#include <QXmppTransferManager.h>

namespace {

const QString Me = QStringLiteral("2001@localhost");

void add(TVXMessageArchivingCoreDataStorage &storage, const QString &partner, const QString &body, const QDateTime &at,
         bool outgoing, const QString &type = QStringLiteral("chat"), const QString &from = {})
{
    ArchivedChatMessage m;
    m.streamBareJidStr = Me;
    m.bareJidStr = partner;
    m.body = body;
    m.timestamp = at;
    m.outgoing = outgoing;
    m.type = type;
    m.from = from.isEmpty() ? partner : from;
    storage.insert(m);
}

// The people's keys as a search would find them: busy lamps with pictures and chat presences.
YXIFunctionKeyRef keyFor(const QString &jid)
{
    static QHash<QString, YXIFunctionKeyRef> keys;
    const QString user = jid.section(QLatin1Char('@'), 0, 0);
    if (YXIFunctionKeyRef key = keys.value(user))
        return key;
    const quint32 colours[] = {0x9a5ab0, 0x4fae62, 0xd9822b, 0x2a7fd4};
    YXIFunctionKeyRef key = YXIFunctionKey::make();
    key->setID(QStringLiteral("fk-") + user);
    key->setType(YXPFunctionKeyTypeBusyLampField);
    key->setState(keys.size() % 2 ? YXPFunctionKeyStateActive : YXPFunctionKeyStateInactive);
    key->setChatID(jid);
    // The person's name as their key carries it: anna.berg is "Anna Berg".
    QStringList words = user.split(QLatin1Char('.'));
    for (QString &word : words)
        if (!word.isEmpty())
            word[0] = word[0].toUpper();
    key->setName(words.join(QLatin1Char(' ')));
    key->setUserState(PbxModel::userStateRecord(YXPTelephonyStateAvailable,
                                                keys.size() % 3 == 1 ? YXPChatPresenceAway : YXPChatPresenceAvailable, false));
    key->setImage(QImage::fromData(PbxModel::samplePicture(colours[keys.size() % 4])));
    keys.insert(user, key);
    return key;
}

// Every open conversation's list finds its people's keys through keyFor.
void useSampleKeys(TVXChatWindow &window, TVXChatWindowController &chat)
{
    for (TVXChatViewController *conversation : chat.chats())
        if (TVXChatView *view = window.viewOf(conversation))
            view->messagesView()->bubbleDelegate()->setFunctionKeyLookup(&keyFor);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots");
    QDir().mkpath(out);
    // In the program's theme, as the program shows it.
    TVXRegisterThemeImages();
    TVXApplyTheme();
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("settings.conf")));
    // The body cache reads the program's settings.
    Settings::standard()->setValue(QString::fromLatin1(ChatConstants::ReplaceEmoticonsKey), true);
    TVXMessageArchivingCoreDataStorage storage(dir.filePath(QStringLiteral("archive.sqlite")));
    storage.setPersistent(true);
    TVXChatWindowController chat(&settings, &storage);
    chat.stream()->configuration().setUser(QStringLiteral("2001"));
    chat.stream()->configuration().setDomain(QStringLiteral("localhost"));
    // A morning: a chat tab's list starts at yesterday's start of day.
    chat.setClock([] { return QDateTime(QDate::currentDate(), QTime(9, 30)).toUTC(); });
    ChatMessageBodyCache bodies;

    const QString anna = QStringLiteral("anna.berg@localhost");
    const QString tom = QStringLiteral("tom.keller@localhost");
    const QDateTime yesterday = QDateTime(QDate::currentDate().addDays(-1), QTime(16, 40));
    const QDateTime today = QDateTime(QDate::currentDate(), QTime(9, 12));
    add(storage, anna, QStringLiteral("Did the offer for the Hamburg office go out?"), yesterday, false);
    add(storage, anna, QStringLiteral("Yes, this afternoon. Copy is in the shared folder."), yesterday.addSecs(120), true);
    add(storage, anna, QStringLiteral("Great, thanks :-)"), yesterday.addSecs(180), false);
    add(storage, anna, QStringLiteral("Morning! The customer asked for the data sheet: https://example.com/products/x200"), today,
        false);
    add(storage, anna, QStringLiteral("Could you call him back? +49 40 1234 5678"), today.addSecs(30), false);
    add(storage, anna, QStringLiteral("Sure, I'll call him after the stand-up."), today.addSecs(95), true);
    add(storage, tom, QStringLiteral("Lunch at 12?"), today.addSecs(600), false);

    // No conversation yet: how to start one, and the colleagues on the user's keys.
    TVXFunctionKeyController keys(static_cast<XMPPYXPModule *>(nullptr));
    {
        QVariantList records;
        int position = 0;
        for (const QString &jid : {anna, tom, QStringLiteral("eva.lund@localhost"), QStringLiteral("jonas.meier@localhost")}) {
            const YXIFunctionKeyRef key = keyFor(jid);
            records.append(QVariantMap{{YXPFunctionKeyKeyID, key->ID()},
                                       {YXPFunctionKeyKeyName, key->name()},
                                       {YXPFunctionKeyKeyState, key->state()},
                                       {YXPFunctionKeyKeyType, key->type()},
                                       {YXPFunctionKeyKeyChatID, jid},
                                       {YXPFunctionKeyKeyUserState, key->userState()},
                                       {YXPFunctionKeyKeyPosition, position++}});
        }
        records.append(QVariantMap{{YXPFunctionKeyKeyID, QStringLiteral("fk-night")},
                                   {YXPFunctionKeyKeyName, QStringLiteral("Night switch")},
                                   {YXPFunctionKeyKeyState, YXPFunctionKeyStateInactive},
                                   {YXPFunctionKeyKeyType, YXPFunctionKeyTypeQuickDial},
                                   {YXPFunctionKeyKeyPosition, position++}});
        keys.functionKeysChanged(records);
    }
    chat.setFunctionKeyController(&keys);
    bool ok = true;
    {
        TVXChatWindow start(&chat, &bodies);
        start.resize(520, 460);
        start.show();
        ok = TestSupport::saveWindowPicture(&start, out + QStringLiteral("/chat-start.png"));
    }

    chat.openChatForJID(anna, false, true);
    TVXChatViewController *tomChat = chat.openChatForJID(tom, false, false);
    tomChat->updateObjectCount();
    TVXChatWindow window(&chat, &bodies);
    window.resize(520, 560);
    useSampleKeys(window, chat);
    window.show();
    ok = TestSupport::saveWindowPicture(&window, out + QStringLiteral("/chat-window.png")) && ok;

    const QString room = QStringLiteral("5d1c7e2a-0b9f-4e61-9c39-2f6b3e1a7d40@chatrooms.localhost");
    const char *people[] = {"Anna Berg", "Tom Keller", "Eva Lund"};
    add(storage, room, QStringLiteral("Anna Berg joined the chat room."), today.addSecs(1000), false,
        QString::fromLatin1(ChatConstants::InfoLineType), room);
    for (int i = 0; i < 6; ++i) {
        const QString name = QString::fromLatin1(people[i % 3]);
        const QString jid = name.toLower().replace(QLatin1Char(' '), QLatin1Char('.')) + QStringLiteral("@localhost");
        const QString lines[] = {QStringLiteral("Shall we move the review to Thursday?"),
                                 QStringLiteral("Fine with me."),
                                 QStringLiteral("Thursday 10:00 works."),
                                 QStringLiteral("I'll update the invite."),
                                 QStringLiteral("Room 2.14 is free then."),
                                 QStringLiteral("Booked it.")};
        add(storage, room, lines[i], today.addSecs(1010 + i * 40), false, QStringLiteral("groupchat"),
            room + QStringLiteral("/%1 <%2>").arg(name, jid));
    }
    // The user's own message, as the room echoes it: on the right.
    add(storage, room, QStringLiteral("See you all there."), today.addSecs(1270), false, QStringLiteral("groupchat"),
        room + QStringLiteral("/Robin Miller <%1>").arg(Me));
    add(storage, room, QStringLiteral("Eva Lund left the chat room."), today.addSecs(1300), false,
        QString::fromLatin1(ChatConstants::InfoLineType), room);
    TVXChatViewController *roomChat = chat.openChatForJID(room, false, true);
    Q_UNUSED(roomChat);
    useSampleKeys(window, chat);
    ok = TestSupport::saveWindowPicture(&window, out + QStringLiteral("/chat-room.png")) && ok;

    chat.selectChat(chat.chatForJID(anna));
    if (TVXChatView *view = window.currentView()) {
        view->textField()->setEnabled(true);
        view->textField()->setPlainText(QStringLiteral("On my way, five minutes :-)\nBringing the printed contract."));
    }
    ok = TestSupport::saveWindowPicture(&window, out + QStringLiteral("/chat-input-attachments.png")) && ok;

    // File transfers with Anna: a received floor plan (its thumbnail), a sent contract, a declined and a failed
    // one, as the transfer's outcomes write them; then Tom offers a file and the question is open.
    if (TVXChatView *view = window.currentView())
        view->textField()->clear();
    QImage plan(320, 200, QImage::Format_RGB32);
    plan.fill(QColor(0xF4, 0xF1, 0xE8));
    {
        QPainter p(&plan);
        p.setPen(QPen(QColor(0x2A, 0x4D, 0x7A), 4));
        p.drawRect(20, 20, 280, 160);
        p.drawLine(150, 20, 150, 120);
        p.drawLine(20, 110, 110, 110);
        p.fillRect(200, 60, 60, 40, QColor(0xD9, 0x82, 0x2B));
    }
    const QString planPath = dir.filePath(QStringLiteral("floor-plan.png"));
    plan.save(planPath);
    const QString contractPath = dir.filePath(QStringLiteral("Contract Hamburg.pdf"));
    {
        QFile contract(contractPath);
        contract.open(QIODevice::WriteOnly);
        contract.write("%PDF-1.4\n");
    }
    const QString annaFull = anna + QStringLiteral("/desk");
    const auto post = [&](const char *name, const QVariantMap &info) {
        NotificationCenter::defaultCenter()->post(QString::fromLatin1(name), chat.fileTransfer(), info);
    };
    post(TVXChatFileTransferIncomingFileTransferDidSucceedNotification,
         {{"fileName", QStringLiteral("floor-plan.png")}, {"fileURL", QUrl::fromLocalFile(planPath)}, {"JID", annaFull}});
    post(TVXChatFileTransferOutgoingFileTransferDidSucceedNotification, {{"fileName", QStringLiteral("Contract Hamburg.pdf")},
                                                                         {"fileURL", QUrl::fromLocalFile(contractPath)},
                                                                         {"JID", annaFull}});
    post(TVXChatFileTransferOutgoingFileTransferWasRejectedNotification,
         {{"fileName", QStringLiteral("holiday.mov")},
          {"fileURL", QUrl::fromLocalFile(dir.filePath(QStringLiteral("holiday.mov")))},
          {"JID", annaFull},
          {"error", QVariant::fromValue(Error(QStringLiteral("com.tolvanex.ChatFileTransfer"), 403))}});
    chat.selectChat(chat.chatForJID(anna));
    // Narrower than the question's own width: it fits the window.
    window.resize(440, 640);
    useSampleKeys(window, chat);
    QDomDocument offer;
    offer.setContent(
        QStringLiteral(
            "<iq type='set' from='tom.keller@localhost/desk' to='2001@localhost/desk' id='offer1'>"
            "<si xmlns='http://jabber.org/protocol/si' id='s1' profile='http://jabber.org/protocol/si/profile/file-transfer'>"
            "<file xmlns='http://jabber.org/protocol/si/profile/file-transfer' name='Quarterly figures.xlsx' size='48213'/>"
            "<feature xmlns='http://jabber.org/protocol/feature-neg'><x xmlns='jabber:x:data' type='form'>"
            "<field var='stream-method' type='list-single'><option><value>http://jabber.org/protocol/ibb</value></option>"
            "</field></x></feature></si></iq>"),
        true);
    chat.fileTransfer()->incomingFileTransfer()->handleStanza(offer.documentElement());
    TestSupport::waitUntil([&] { return !chat.fileTransfer()->openQuestions().isEmpty(); }, 5000);
    // The list reads the archive's change a moment later.
    TestSupport::waitUntil([&] { return window.currentView() && window.currentView()->messagesModel()->rowCount() == 9; }, 5000);
    if (!chat.fileTransfer()->openQuestions().isEmpty()) {
        // Where the window puts it: over the older messages, below the tabs, no wider than the window.
        TVXAlertWindow *question = chat.fileTransfer()->openQuestions().first();
        TestSupport::waitUntilPainted(question);
        question->raise();
    } else {
        ok = false;
    }
    ok = TestSupport::saveWindowPicture(&window, out + QStringLiteral("/chat-file-transfer.png")) && ok;
    window.hide();

    // The history: earlier days with Anna and Tom, then the room and today's chats; the selected day's messages below.
    for (int day = 2; day <= 6; ++day) {
        const QDateTime at = QDateTime(QDate::currentDate().addDays(-day), QTime(10 + day % 3, 5 * day));
        add(storage, day % 2 ? tom : anna, QStringLiteral("Status of order %1?").arg(4400 + day), at, false);
        add(storage, day % 2 ? tom : anna, QStringLiteral("Shipped this morning, tracking follows."), at.addSecs(240), true);
    }
    TVXChatHistoryWindowController history(&storage, &chat);
    TVXChatHistoryWindow historyWindow(&history, &bodies);
    historyWindow.resize(640, 600);
    historyWindow.messagesView()->bubbleDelegate()->setFunctionKeyLookup(&keyFor);
    historyWindow.show();
    // The entries are read in the background.
    ok = TestSupport::waitUntil([&] { return !history.isFetching() && history.listModel()->rowCount() > 1; }, 5000) && ok;
    history.selectEntry(1);
    historyWindow.listView()->selectRow(1);
    ok = TestSupport::saveWindowPicture(&historyWindow, out + QStringLiteral("/chat-history-window.png")) && ok;
    return ok ? 0 : 1;
}
