// Runs the real program's chat with colleagues on the loopback chat server: messages, their notifications and
// archive, function-key titles, files into Downloads, the server's history, and the message sound of the Chat pane.
#include "DemoColleague.h"
#include "InstantRoom.h"
#include "PreferencesWindowController.h"
#include "ProgramDesk.h"
#include "ProsodyEnvironment.h"
#include "SettingsKeys.h"
#include "TVXChatViewController.h"
#include "TVXThemeWindow.h"
#include "TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QXmppClient.h>
#include <QXmppDataForm.h>
#include <QXmppMucIq.h>
#include <QXmppMucManager.h>
#include <QXmppPresence.h>
#include <QXmppTransferManager.h>
#include <QXmppUtils.h>
#include <X11/keysym.h>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>

namespace {

// The log's lines from offset on.
QList<QByteArray> linesFrom(const Program &program, int offset)
{
    return program.log.mid(offset).split('\n');
}

// The frame of the one shown window of that title; none when none or several show.
std::optional<QRect> shownFrame(const XvfbServer &xvfb, const QString &title)
{
    const QList<QRect> shown = xvfb.shownWindows(title);
    return shown.size() == 1 ? std::optional<QRect>(shown.first()) : std::nullopt;
}

std::string describeFrame(const std::optional<QRect> &frame)
{
    if (!frame)
        return "none";
    return QString::asprintf("%d,%d %dx%d", frame->x(), frame->y(), frame->width(), frame->height()).toStdString();
}

// A drag with the left button, in four steps.
void dragBy(TrayStandIn &pointer, QPoint from, QPoint by)
{
    pointer.moveTo(from);
    pointer.press(from, 1);
    for (int step = 1; step <= 4; ++step)
        pointer.moveTo(from + by * step / 4);
    pointer.release(1);
}

// The rows of a query of the program's chat archive in home, each one's columns as text; none when it cannot be read.
QList<QStringList> archiveRows(const QString &home, const QString &sql)
{
    QList<QStringList> rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("program-archive"));
        db.setDatabaseName(home + QStringLiteral("/data/chat-archive.sqlite"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql))
                while (query.next()) {
                    QStringList row;
                    for (int column = 0; column < query.record().count(); ++column)
                        row.append(query.value(column).toString());
                    rows.append(row);
                }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("program-archive"));
    return rows;
}

// How far apart two colours are: the sum of their channels' differences.
int colourDistance(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The colour of Robin Miller's key picture (of one colour) on the simulated server; invalid when it has none.
QColor robinsPictureColour(PbxSimulator &sim)
{
    const QImage picture = QImage::fromData(sim.model().images.value(QStringLiteral("avatar-robin")));
    return picture.isNull() ? QColor() : picture.pixelColor(picture.rect().center());
}

// The chat window comes up at the next launch, as one left open does.
void openChatWindowAtLaunch(const QString &home)
{
    Settings settings = programSettings(home);
    settings.setValue(QStringLiteral("VXChatWindowVisible"), true);
    settings.sync();
}

// The chat history window comes up at the next launch, as one left open does.
void openChatHistoryAtLaunch(const QString &home)
{
    Settings settings = programSettings(home);
    settings.setValue(SettingsKeys::VXChatHistoryWindowVisible, true);
    settings.sync();
}

// Where to click the lowest link a window shows: a little above its underline (a solid run of the link colour), at its
// middle; none when the window shows no link.
std::optional<QPoint> lowestLink(const XvfbServer &xvfb, const QRect &frame)
{
    const QImage shown = xvfb.grab(frame);
    const QColor link(0x0a, 0x64, 0xc8);
    const auto isLink = [&](int x, int y) { return colourDistance(shown.pixelColor(x, y), link) <= 60; };
    for (int y = shown.height() - 1; y >= 4; --y) {
        int first = -1, last = -1, count = 0;
        for (int x = 0; x < shown.width(); ++x)
            if (isLink(x, y)) {
                first = first < 0 ? x : first;
                last = x;
                ++count;
            }
        if (count >= 12 && count * 10 >= (last - first + 1) * 9)
            return frame.topLeft() + QPoint((first + last) / 2, y - 4);
    }
    return std::nullopt;
}

// The session's screensaver on the desk's bus: its ActiveChanged signal and the session's idle time it answers.
class ScreenSaverStandIn : public QDBusVirtualObject {
public:
    static constexpr const char *Path = "/org/freedesktop/ScreenSaver";
    static constexpr const char *Interface = "org.freedesktop.ScreenSaver";

    bool start()
    {
        return m_bus.registerVirtualObject(QString::fromLatin1(Path), this) &&
               m_bus.registerService(QString::fromLatin1(Interface));
    }
    void setActive(bool active)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(Path), QString::fromLatin1(Interface),
                                                         QStringLiteral("ActiveChanged"));
        signal << active;
        m_bus.send(signal);
    }
    std::atomic<uint> idleMs{0};

    QString introspect(const QString &) const override
    {
        return QStringLiteral(
            "<interface name=\"org.freedesktop.ScreenSaver\"><method name=\"GetSessionIdleTime\"><arg type=\"u\" "
            "direction=\"out\"/></method><signal name=\"ActiveChanged\"><arg type=\"b\"/></signal></interface>");
    }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() != QLatin1String("GetSessionIdleTime"))
            return false;
        connection.send(message.createReply(QVariant::fromValue(uint(idleMs))));
        return true;
    }

private:
    QDBusConnection m_bus = QDBusConnection::sessionBus();
};

// The colleague 2002 on the chat server, who offers the program files.
class FileOfferingColleague : public SecondAccount {
public:
    FileOfferingColleague() : SecondAccount(QStringLiteral("2002")), transfers(new QXmppTransferManager)
    {
        client.addExtension(transfers);
    }
    // Offers the program a file of that name and content; the offer's job, null when none was made.
    QPointer<QXmppTransferJob> offer(const QString &name, const QByteArray &bytes)
    {
        const QString path = sent.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return nullptr;
        file.close();
        return transfers->sendFile(SecondAccount::programJid(), path);
    }

    QXmppTransferManager *transfers; // owned by the client
    QTemporaryDir sent;
};

} // namespace

// A colleague's chat message reaches the program's chat stream: it opens the chat with one unread message, its
// desktop notification's reply goes back to the colleague, and both are in the archive's file after the program
// quits.
TEST_F(ProgramTest, ChatMessageFromAColleagueOpensTheChatAndIsArchived)
{
    ASSERT_NO_FATAL_FAILURE(desk.startNotifications());
    NotificationServer &notifications = desk.notifications;
    ASSERT_NO_FATAL_FAILURE(desk.start());
    const QString &home = desk.home;
    {
        Settings settings = programSettings(home);
        settings.setValue(SettingsKeys::ShowNewChatMessageNotification, true);
        settings.sync();
    }
    Program program(home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("Chat stream authenticated as 2001@localhost.")) << program.log.toStdString();

    SecondAccount colleague(QStringLiteral("2002"));
    ASSERT_TRUE(colleague.logIn());
    colleague.say(QStringLiteral("hello from 2002"));
    ASSERT_TRUE(program.waitForLog("Chat message from 2002@localhost.")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("Unread chat messages: 1")) << program.log.toStdString();

    const auto shown = [&]() -> std::optional<NotificationServer::Notification> {
        for (const auto &n : notifications.received())
            if (n.body == QLatin1String("hello from 2002"))
                return n;
        return std::nullopt;
    };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shown().has_value(); }, 30000)) << program.log.toStdString();
    EXPECT_EQ(shown()->summary, QStringLiteral("Message from 2002"));
    notifications.reply(shown()->id, QStringLiteral("hi 2002"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return colleague.received.contains(QStringLiteral("hi 2002")); }, 30000))
        << program.log.toStdString();

    // After a restart the chat window (left open) shows the transcript when the colleague writes again.
    program.process.terminate();
    ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
    {
        Settings settings = programSettings(home);
        settings.setValue(QStringLiteral("VXChatWindowVisible"), true);
        settings.sync();
    }
    Program again(home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(again.waitForLog("Chat stream authenticated as 2001@localhost.")) << again.log.toStdString();
    colleague.say(QStringLiteral("are you back?"));
    ASSERT_TRUE(again.waitForLog("Chat view of 2002@localhost opened with 3 archived messages.")) << again.log.toStdString();
    // Its tab is on the window's tab bar, and the colleague's key is stamped beside the messages.
    ASSERT_TRUE(again.waitForLog("Chat tab of 2002@localhost added.")) << again.log.toStdString();
    ASSERT_TRUE(again.waitForLog("Chat message list stamps function keys with one tile.")) << again.log.toStdString();

    quitAndForgetPassword(again, home, desk.account);
    QStringList transcript;
    for (const QStringList &row : archiveRows(home, QStringLiteral("SELECT outgoing, body FROM messages WHERE streamBareJidStr = "
                                                                   "'2001@localhost' AND bareJidStr = '2002@localhost' AND "
                                                                   "isComposing = 0 ORDER BY id")))
        transcript.append((row[0].toInt() ? QStringLiteral("> ") : QStringLiteral("< ")) + row[1]);
    EXPECT_EQ(transcript,
              (QStringList{QStringLiteral("< hello from 2002"), QStringLiteral("> hi 2002"), QStringLiteral("< are you back?")}));
}

// The chat window closed from the window manager is freed; opened again from the tray menu it is made anew with the
// conversation its controller kept.
TEST_F(ProgramTest, ChatWindowClosedIsFreedAndComesBackWithItsConversation)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    Program program(desk.home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("Chat stream authenticated as 2001@localhost.")) << program.log.toStdString();
    ASSERT_TRUE(chooseStatusMenuItem(program, *desk.input, QStringLiteral("openChatWindow")));
    ASSERT_TRUE(settledWindow(desk.xvfb, QStringLiteral("Chat"))) << program.log.toStdString();

    SecondAccount colleague(QStringLiteral("2002"));
    ASSERT_TRUE(colleague.logIn());
    colleague.say(QStringLiteral("hello from 2002"));
    ASSERT_TRUE(program.waitForLog("Chat tab of 2002@localhost added.")) << program.log.toStdString();

    const char *freed = "Window VXChatWindow closed: its widgets are freed.";
    for (int round = 0; round < 2; ++round) {
        const int mark = program.log.size();
        ASSERT_EQ(desk.xvfb.closeWindows(QStringLiteral("Chat")), 1);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.indexOf(freed, mark) >= 0; }))
            << program.log.mid(mark).toStdString();
        ASSERT_TRUE(chooseStatusMenuItem(program, *desk.input, QStringLiteral("openChatWindow")));
        ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.indexOf("Chat tab of 2002@localhost added.", mark) >= 0; }))
            << program.log.mid(mark).toStdString();
        ASSERT_TRUE(settledWindow(desk.xvfb, QStringLiteral("Chat"))) << program.log.mid(mark).toStdString();
    }
    quitAndForgetPassword(program, desk.home, desk.account);
}

// Archiving switched off in the preferences (the archive kept): after a restart the conversation still shows what the
// archive kept, beside what arrives now, and the archive's file stays as it was.
TEST_F(ProgramTest, ChatWithArchivingOffShowsTheKeptArchive)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    const QString &home = desk.home;
    Program program(home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("Chat stream authenticated as 2001@localhost.")) << program.log.toStdString();
    SecondAccount colleague(QStringLiteral("2002"));
    ASSERT_TRUE(colleague.logIn());
    colleague.say(QStringLiteral("kept in the archive"));
    ASSERT_TRUE(program.waitForLog("Chat message from 2002@localhost.")) << program.log.toStdString();
    program.process.terminate();
    ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
    // What the file keeps of the chat (the server's archive may have brought more of it).
    const QString keptQuery =
        QStringLiteral("SELECT body FROM messages WHERE bareJidStr = '2002@localhost' AND isComposing = 0 ORDER BY id");
    const QList<QStringList> kept = archiveRows(home, keptQuery);
    ASSERT_TRUE(kept.contains(QStringList{QStringLiteral("kept in the archive")}));
    {
        Settings settings = programSettings(home);
        settings.setValue(SettingsKeys::MessageArchiving, false);
        settings.setValue(QStringLiteral("VXChatWindowVisible"), true);
        settings.sync();
    }
    Program again(home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(again.waitForLog("Chat stream authenticated as 2001@localhost.")) << again.log.toStdString();
    colleague.say(QStringLiteral("only for now"));
    const QByteArray opened =
        QStringLiteral("Chat view of 2002@localhost opened with %1 archived messages.").arg(kept.size() + 1).toUtf8();
    ASSERT_TRUE(again.waitForLog(opened.constData())) << again.log.toStdString();

    quitAndForgetPassword(again, home, desk.account);
    EXPECT_EQ(archiveRows(home, keptQuery), kept);
}

// The same text twice, live, in a chat and in a room, both ways: every message reaches the archive (and so the
// transcript); after a restart the server archive's download, which brings them again, adds none of them.
TEST_F(ProgramTest, ChatSameTextTwiceIsKeptAndNotAddedAgainByTheDownload)
{
    ASSERT_NO_FATAL_FAILURE(desk.startNotifications());
    NotificationServer &notifications = desk.notifications;
    ASSERT_NO_FATAL_FAILURE(desk.start());
    const QString &home = desk.home;
    {
        Settings settings = programSettings(home);
        settings.setValue(SettingsKeys::ShowNewChatMessageNotification, true);
        settings.setValue(QStringLiteral("VXChatWindowVisible"), true);
        settings.sync();
    }
    Program program(home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("Chat stream authenticated as 2001@localhost.")) << program.log.toStdString();

    // A room the colleague makes and invites the program into (its first tab, so the one shown): the colleague's
    // "ok" twice, the user's twice, typed into the room's field.
    SecondAccount colleague(QStringLiteral("2002"));
    auto *muc = new QXmppMucManager;
    colleague.client.addExtension(muc);
    ASSERT_TRUE(colleague.logIn());
    const QString room = QStringLiteral("same-text@chatrooms.localhost");
    QXmppMucRoom *made = muc->addRoom(room);
    made->setNickName(QStringLiteral("Robin <2002@localhost>"));
    ASSERT_TRUE(joinAsInstantRoom(colleague.client, made));
    colleague.client.sendPacket(TVXChatViewController::invitationMessage(room, QStringLiteral("2001@localhost"), QString()));
    ASSERT_TRUE(program.waitForLog("Room same-text@chatrooms.localhost joined.")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("Chat tab of same-text@chatrooms.localhost added.")) << program.log.toStdString();
    const QDateTime inRoom = QDateTime::currentDateTimeUtc();
    made->sendMessage(QStringLiteral("ok"));
    made->sendMessage(QStringLiteral("ok"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return colleague.received.count(QStringLiteral("ok")) == 2; }, 20000));
    // The user's answer typed into the field of the tab shown, at the window's bottom.
    const auto typeOk = [&](int received) {
        return TestSupport::waitUntil(
            [&] {
                const QRect frame = desk.xvfb.shownWindows(QStringLiteral("Chat")).value(0);
                if (frame.isEmpty())
                    return false;
                desk.input->press(QPoint(frame.center().x(), frame.bottom() - 20), 1);
                desk.input->release(1);
                for (const unsigned long key : {XK_o, XK_k, XK_Return})
                    desk.input->tapKey(key);
                return TestSupport::waitUntil([&] { return colleague.received.count(QStringLiteral("ok")) >= received; }, 5000);
            },
            30000);
    };
    ASSERT_TRUE(typeOk(3)) << program.log.toStdString();
    ASSERT_TRUE(typeOk(4)) << program.log.toStdString();

    // One to one: the colleague's "ok" twice, answered from the message's notification (which shows that chat) and
    // then in its field.
    colleague.say(QStringLiteral("ok"));
    colleague.say(QStringLiteral("ok"));
    ASSERT_TRUE(program.waitForLog("Chat view of 2002@localhost opened")) << program.log.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            for (const auto &n : notifications.received())
                if (n.body == QLatin1String("ok") && n.summary.startsWith(QLatin1String("Message from"))) {
                    notifications.reply(n.id, QStringLiteral("ok"));
                    return true;
                }
            return false;
        },
        30000))
        << program.log.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return colleague.received.count(QStringLiteral("ok")) == 5; }, 30000))
        << program.log.toStdString();
    ASSERT_TRUE(typeOk(6)) << program.log.toStdString();

    // The server's archive of the room (its chat with the colleague is the server's own), at its times.
    const QString start = QXmppUtils::datetimeToString(inRoom);
    const QByteArray archive = QStringLiteral(R"({"collections": [{"owner": "2001", "with": "%1", "start": "%2", "messages": [
        {"dir": "from", "secs": 0, "jid": "2002@localhost", "body": "ok"}, {"dir": "from", "secs": 1, "jid": "2002@localhost", "body": "ok"},
        {"dir": "to", "secs": 2, "body": "ok"}, {"dir": "to", "secs": 3, "body": "ok"}]}]})")
                                   .arg(room, start)
                                   .toUtf8();
    ASSERT_TRUE(ProsodyEnvironment::server().setArchiveControl(archive));
    struct ControlReset {
        ~ControlReset() { ProsodyEnvironment::server().setArchiveControl("{}"); }
    } reset;

    const auto archived = [&] {
        QStringList transcript;
        for (const QStringList &row : archiveRows(home, QStringLiteral("SELECT bareJidStr, outgoing, body FROM messages WHERE "
                                                                       "streamBareJidStr = '2001@localhost' AND body = 'ok' "
                                                                       "AND isComposing = 0 ORDER BY id")))
            transcript.append(row[0] + (row[1].toInt() ? QStringLiteral(" > ") : QStringLiteral(" < ")) + row[2]);
        return transcript.join(QStringLiteral(" | "));
    };
    const QString live = QStringList{room + QStringLiteral(" < ok"),        room + QStringLiteral(" < ok"),
                                     room + QStringLiteral(" < ok"),        room + QStringLiteral(" < ok"),
                                     QStringLiteral("2002@localhost < ok"), QStringLiteral("2002@localhost < ok"),
                                     QStringLiteral("2002@localhost > ok"), QStringLiteral("2002@localhost > ok")}
                             .join(QStringLiteral(" | "));
    program.process.terminate();
    ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
    EXPECT_EQ(archived().toStdString(), live.toStdString()) << program.log.toStdString();

    // At the next login the download brings them all again.
    Program again(home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(again.waitForLog("Chat archive collection with 2002@localhost:")) << again.log.toStdString();
    ASSERT_TRUE(again.waitForLog("Chat archive collection with same-text@chatrooms.localhost:")) << again.log.toStdString();
    quitAndForgetPassword(again, home, desk.account);
    EXPECT_EQ(archived().toStdString(), live.toStdString());
}

// A conversation of several archive pages that arrived live is downloaded again at the next login (the server keeps it
// too): every message is found in the archive, so the archive is the same after the download, each message once.
TEST_F(ProgramTest, ChatDownloadOfAConversationTheArchiveHoldsAddsNothing)
{
    constexpr int Messages = 45; // three pages of the download
    ASSERT_NO_FATAL_FAILURE(desk.start());
    const QString &home = desk.home;
    Program program(home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("Chat stream authenticated as 2001@localhost.")) << program.log.toStdString();
    SecondAccount colleague(QStringLiteral("pager"));
    ASSERT_TRUE(colleague.logIn());
    const QByteArray handled("Chat message from pager@localhost.");
    for (int i = 0; i < Messages; ++i)
        colleague.say(QStringLiteral("page message %1").arg(i));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.count(handled) == Messages; }, 60000))
        << program.log.toStdString();
    program.process.terminate();
    ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
    const auto archived = [&] {
        QStringList bodies;
        for (const QStringList &row : archiveRows(home, QStringLiteral("SELECT body FROM messages WHERE bareJidStr = "
                                                                       "'pager@localhost' AND isComposing = 0 ORDER BY id")))
            bodies.append(row[0]);
        return bodies;
    };
    QStringList expected;
    for (int i = 0; i < Messages; ++i)
        expected.append(QStringLiteral("page message %1").arg(i));
    ASSERT_EQ(archived(), expected);

    // The next login downloads the conversation again; the program quits once the store's writer has checked every
    // message handed to it.
    Program again(home, {}, onDisplay(desk.xvfb));
    // The messages of the download's pages handed to the archive (of one partner, or of all), and those the store's
    // writer has checked, by the log.
    const auto handedOf = [&](const QByteArray &partner) {
        int total = 0;
        for (const QByteArray &line : linesFrom(again, 0)) {
            const QByteArray prefix("Chat archive collection with ");
            const int at = line.indexOf(prefix), colon = line.indexOf(": ", at);
            if (at >= 0 && colon > at &&
                (partner.isEmpty() || line.mid(at + prefix.size(), colon - at - prefix.size()) == partner))
                total += line.mid(colon + 2).split(' ').value(0).toInt();
        }
        return total;
    };
    const auto checked = [&] {
        int total = 0;
        for (const QByteArray &line : linesFrom(again, 0))
            if (const int at = line.indexOf("Chat archive download: "); at >= 0)
                total += line.mid(at + 23).split(' ').value(0).toInt();
        return total;
    };
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return handedOf("pager@localhost") == Messages && checked() >= handedOf({}); }, 60000))
        << again.log.toStdString();
    quitAndForgetPassword(again, home, desk.account);
    EXPECT_EQ(archived(), expected);
}

// A colleague with a function key writes: the chat the program opens is titled with the key's name.
TEST_F(ProgramTest, ChatWithAColleagueIsTitledWithTheirFunctionKey)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    Program program(desk.home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("Chat stream authenticated as 2001@localhost.")) << program.log.toStdString();

    SecondAccount colleague(QStringLiteral("kim"));
    ASSERT_TRUE(colleague.logIn());
    colleague.say(QStringLiteral("hello from kim"));
    ASSERT_TRUE(program.waitForLog("Chat message from kim@localhost.")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("Chat kim@localhost titled Kim Novak.")) << program.log.toStdString();
}

// A colleague writes a mail address, then a number as people write it (blanks, the trunk "(0)"): a click on the
// painted address opens the mail program (the desktop's opener) with its mailto: link; a click on the number shows
// that number, as written, in the program's dial window, and nothing is dialled before the user does.
TEST_F(ProgramTest, ChatLinksOpenTheMailProgramAndTheDialWindow)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    openChatWindowAtLaunch(desk.home);
    const TestSupport::XdgOpenStandIn opener(0);
    Program program(desk.home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("Chat stream authenticated as 2001@localhost.")) << program.log.toStdString();
    SecondAccount colleague(QStringLiteral("2002"));
    ASSERT_TRUE(colleague.logIn());
    const QByteArray received = "Chat message from 2002@localhost.";
    // Clicks the lowest link the chat window shows until done() holds.
    const auto clickLowestLink = [&](const std::function<bool()> &done) {
        return TestSupport::waitUntil(
            [&] {
                const std::optional<QRect> frame = shownFrame(desk.xvfb, QStringLiteral("Chat"));
                const std::optional<QPoint> link = frame ? lowestLink(desk.xvfb, *frame) : std::nullopt;
                if (!link)
                    return false;
                desk.input->moveTo(*link);
                desk.input->press(*link, 1);
                desk.input->release(1);
                return TestSupport::waitUntil(done, 5000);
            },
            60000);
    };

    colleague.say(QStringLiteral("write to anna.berg@example.com"));
    ASSERT_TRUE(program.waitForLog(received.constData())) << program.log.toStdString();
    ASSERT_TRUE(clickLowestLink([&] { return !opener.opened().isEmpty(); })) << program.log.toStdString();
    EXPECT_EQ(opener.opened(), QStringLiteral("mailto:anna.berg@example.com"));

    sim->clearRequests();
    colleague.say(QStringLiteral("or call +49 (0)221 3456789"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.count(received) == 2; })) << program.log.toStdString();
    ASSERT_TRUE(clickLowestLink([&] { return program.logContains("Dial window shows "); })) << program.log.toStdString();
    EXPECT_TRUE(program.logContains("Dial window shows +49 (0)221 3456789")) << program.log.toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return !desk.xvfb.shownWindows(QStringLiteral("New Call")).isEmpty(); }))
        << program.log.toStdString();
    EXPECT_TRUE(sim->requests(QStringLiteral("yxp.v30.requests.call.placeCallWithPhone")).isEmpty());

    quitAndForgetPassword(program, desk.home, desk.account);
}

// A colleague with a function key (Kim Novak) and no roster nickname: the tab, the bubbles and the question about
// their file name them by the key, the message notification and the file's notification by their chat address's
// user part. A message adds no info line to the log. Replies that arrive while the question about the file is open
// over the chat, and after it, are shown in the open tab and not counted unread.
TEST_F(ProgramTest, ChatNamesAColleagueAndCountsWhatTheOpenTabShows)
{
    ASSERT_NO_FATAL_FAILURE(desk.startNotifications());
    NotificationServer &notifications = desk.notifications;
    ASSERT_NO_FATAL_FAILURE(desk.start());
    const QString downloads = desk.downloads();
    {
        Settings settings = programSettings(desk.home);
        settings.setValue(SettingsKeys::ShowNewChatMessageNotification, true);
        settings.setValue(QStringLiteral("VXChatWindowVisible"), true);
        settings.sync();
    }
    Program program(desk.home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("Chat stream authenticated as 2001@localhost.")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("updateFunctionKeysArray")) << program.log.toStdString();
    // The user clicks into the chat window, then into another program's: the chat window is not the key window.
    QList<QRect> chatWindows;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return (chatWindows = desk.xvfb.shownWindows(QStringLiteral("Chat"))).size() == 1;
    })) << program.log.toStdString();
    const auto keyChange = [&](const QByteArray &change, const std::function<void()> &action) {
        const int before = program.log.size();
        action();
        return TestSupport::waitUntil([&] { return program.log.indexOf(change, before) >= 0; });
    };
    const auto clickChatWindow = [&] {
        desk.input->press(chatWindows.first().center(), 1);
        desk.input->release(1);
    };
    ASSERT_TRUE(program.logContains("Chat window key.") || keyChange("Chat window key.", clickChatWindow))
        << program.log.toStdString();
    ASSERT_TRUE(keyChange("Chat window no longer key.", [&] { desk.xvfb.focusNewWindow(QRect(1010, 0, 10, 10)); }))
        << program.log.toStdString();
    const auto notified = [&](const QString &body) -> std::optional<NotificationServer::Notification> {
        for (const auto &n : notifications.received())
            if (n.body == body)
                return n;
        return std::nullopt;
    };

    SecondAccount kim(QStringLiteral("kim"));
    auto *transfers = new QXmppTransferManager;
    kim.client.addExtension(transfers);
    ASSERT_TRUE(kim.logIn());
    kim.say(QStringLiteral("hello from kim"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return notified(QStringLiteral("hello from kim")).has_value(); }, 30000))
        << program.log.toStdString();
    EXPECT_EQ(notified(QStringLiteral("hello from kim"))->summary, QStringLiteral("Message from Kim Novak"));
    ASSERT_TRUE(program.waitForLog("Chat kim@localhost titled Kim Novak.")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("Chat message list names kim@localhost Kim Novak.")) << program.log.toStdString();
    EXPECT_FALSE(program.logContains("Chat message list names kim@localhost kim.")) << program.log.toStdString();

    // A further message: counted, notified, and logged at debug level only.
    int mark = program.log.size();
    kim.say(QStringLiteral("second"));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return notified(QStringLiteral("second")).has_value(); }, 30000))
        << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("Unread chat messages: 2")) << program.log.toStdString();
    for (const QByteArray &line : linesFrom(program, mark))
        EXPECT_FALSE(line.mid(24, 8).startsWith("info") && line.toLower().contains("chat")) << line.toStdString();

    // The user clicks into the chat window: it is key, and the tab is read.
    ASSERT_TRUE(keyChange("Chat window key.", clickChatWindow)) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("Unread chat messages: 0")) << program.log.toStdString();
    const unsigned long chatFocus = desk.xvfb.focusedWindow();

    // Kim offers a file: the question names them, and takes the keyboard.
    QTemporaryDir sent;
    const QString minutes = sent.filePath(QStringLiteral("minutes.txt"));
    {
        QFile file(minutes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Minutes of the weekly meeting.\n");
    }
    QPointer<QXmppTransferJob> job = transfers->sendFile(SecondAccount::programJid(), minutes);
    ASSERT_TRUE(job);
    ASSERT_TRUE(program.waitForLog("File transfer offer of minutes.txt from kim@localhost/desk asked."))
        << program.log.toStdString();
    EXPECT_TRUE(program.waitForLog("File transfer question: Kim Novak is sending file \u201Cminutes.txt\u201D"))
        << program.log.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return desk.xvfb.focusedWindow() != chatFocus; })) << program.log.toStdString();

    // A reply while the question is open shows in the open tab behind it: not unread.
    const auto replyIsRead = [&](const QString &body) {
        const int before = program.log.size();
        kim.say(body);
        if (!TestSupport::waitUntil([&] { return program.log.indexOf("Chat message from kim@localhost.", before) >= 0; }))
            return testing::AssertionFailure() << "not received: " << program.log.right(3000).toStdString();
        if (program.log.indexOf("Unread chat messages: 1", before) >= 0)
            return testing::AssertionFailure() << body.toStdString() << " counted: " << program.log.mid(before).toStdString();
        return testing::AssertionSuccess();
    };
    EXPECT_TRUE(replyIsRead(QStringLiteral("did you get it?")));

    // Return accepts once the question has the keyboard; the keyboard goes back to the chat window, where the next
    // reply is read too.
    ASSERT_TRUE(program.waitForLog("File transfer question has the keyboard.")) << program.log.toStdString();
    desk.input->tapKey(XK_Return);
    ASSERT_TRUE(program.waitForLog("File transfer offer of minutes.txt from kim@localhost/desk accepted."))
        << program.log.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            const auto n = notified(QStringLiteral("Received file \u201Cminutes.txt\u201D from Kim Novak."));
            return n && n->summary == QLatin1String("File Received");
        },
        30000))
        << program.log.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return desk.xvfb.focusedWindow() == chatFocus; })) << program.log.toStdString();
    EXPECT_TRUE(replyIsRead(QStringLiteral("thanks")));

    quitAndForgetPassword(program, desk.home, desk.account);
}

// A colleague with a function key that carries their picture (Robin Miller) writes: the message's notification
// shows that picture cut to a circle, not the placeholder of someone without one; its title names them as the chat does.
TEST_F(ProgramTest, ChatMessageNotificationShowsTheColleaguesKeyPicture)
{
    ASSERT_NO_FATAL_FAILURE(desk.startNotifications());
    NotificationServer &notifications = desk.notifications;
    ASSERT_NO_FATAL_FAILURE(desk.start());
    {
        Settings settings = programSettings(desk.home);
        settings.setValue(SettingsKeys::ShowNewChatMessageNotification, true);
        settings.sync();
    }
    const QColor colour = robinsPictureColour(*sim);
    ASSERT_TRUE(colour.isValid());
    Program program(desk.home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("Chat stream authenticated as 2001@localhost.")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("Function key picture avatar-robin loaded.")) << program.log.toStdString();

    SecondAccount robin(QStringLiteral("robin"));
    ASSERT_TRUE(robin.logIn());
    robin.say(QStringLiteral("hello from robin"));
    std::optional<NotificationServer::Notification> shown;
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            for (const auto &n : notifications.received())
                if (n.body == QLatin1String("hello from robin"))
                    shown = n;
            return shown.has_value();
        },
        30000))
        << program.log.toStdString();
    EXPECT_EQ(shown->summary, QStringLiteral("Message from Robin Miller"));
    ASSERT_FALSE(shown->image.isNull()) << shown->hints.keys().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(shown->image.size(), QSize(32, 32));
    // Inside the circle: the picture's colour; outside it: nothing.
    const QColor centre = shown->image.pixelColor(shown->image.rect().center());
    EXPECT_LE(colourDistance(centre, colour), 6)
        << centre.name().toStdString() << " where the picture is " << colour.name().toStdString();
    EXPECT_EQ(centre.alpha(), 255);
    EXPECT_EQ(shown->image.pixelColor(0, 0).alpha(), 0);

    quitAndForgetPassword(program, desk.home, desk.account);
}

// The demo's colleague (Robin Miller, whose function key carries their picture) joins a room the program is in when
// invited, and greets it: the greeting shows the colleague's picture and key name, as a one-to-one chat does.
TEST_F(ProgramTest, ChatRoomMessagesShowTheSendersPicture)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    openChatWindowAtLaunch(desk.home);
    const QColor colour = robinsPictureColour(*sim);
    ASSERT_TRUE(colour.isValid());
    Program program(desk.home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("Chat stream authenticated as 2001@localhost.")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("Function key picture avatar-robin loaded.")) << program.log.toStdString();

    SecondAccount colleague(QStringLiteral("2002"));
    auto *muc = new QXmppMucManager;
    colleague.client.addExtension(muc);
    ASSERT_TRUE(colleague.logIn());
    const QString room = QStringLiteral("pictures@chatrooms.localhost");
    QXmppMucRoom *made = muc->addRoom(room);
    made->setNickName(QStringLiteral("Kim <2002@localhost>"));
    ASSERT_TRUE(joinAsInstantRoom(colleague.client, made));
    colleague.client.sendPacket(TVXChatViewController::invitationMessage(room, QStringLiteral("2001@localhost"), QString()));
    ASSERT_TRUE(program.waitForLog("Room pictures@chatrooms.localhost joined.")) << program.log.toStdString();

    const QString robinPassword = QStringLiteral("secret-robin");
    ASSERT_TRUE(ProsodyEnvironment::server().addAccount({QStringLiteral("robin"), robinPassword}));
    QTemporaryDir robinsFolder;
    DemoColleague::Options options;
    options.port = ProsodyEnvironment::server().ports().c2s;
    options.user = QStringLiteral("robin");
    options.password = robinPassword;
    options.name = QStringLiteral("Robin Miller");
    options.folder = robinsFolder.filePath(QStringLiteral("received"));
    options.caCertificates = ProsodyEnvironment::server().certificates();
    DemoColleague robin(options);
    bool robinOnline = false;
    QObject::connect(&robin, &DemoColleague::connected, [&] { robinOnline = true; });
    robin.start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return robinOnline; }, 20000));
    colleague.client.sendPacket(TVXChatViewController::invitationMessage(room, QStringLiteral("robin@localhost"), QString()));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return colleague.received.contains(QStringLiteral("Hello everyone!")); }, 20000));
    ASSERT_TRUE(program.waitForLog("Chat message list names robin@localhost Robin Miller.")) << program.log.toStdString();

    // The picture shows beside the message in the chat window.
    const auto showsPicture = [&] {
        const std::optional<QRect> frame = shownFrame(desk.xvfb, QStringLiteral("Chat"));
        const QImage shown = frame ? desk.xvfb.grab(*frame) : QImage();
        int count = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                count += colourDistance(shown.pixelColor(x, y), colour) <= 12 ? 1 : 0;
        return count >= 50;
    };
    EXPECT_TRUE(TestSupport::waitUntil(showsPicture)) << program.log.toStdString();

    quitAndForgetPassword(program, desk.home, desk.account);
}

// The chat history lists a colleague with a function key (Robin Miller) by the key's name, as the chat's tab and
// messages name them.
TEST_F(ProgramTest, ChatHistoryNamesAColleagueByTheirFunctionKey)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    openChatHistoryAtLaunch(desk.home);
    Program program(desk.home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("Chat stream authenticated as 2001@localhost.")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("Chat history window shows its divider at ")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("Function key picture avatar-robin loaded.")) << program.log.toStdString();
    SecondAccount robin(QStringLiteral("robin"));
    ASSERT_TRUE(robin.logIn());
    robin.say(QStringLiteral("hello from robin"));
    ASSERT_TRUE(program.waitForLog("Chat history names robin@localhost Robin Miller.")) << program.log.toStdString();
    EXPECT_FALSE(program.logContains("Chat history names robin@localhost robin.")) << program.log.toStdString();

    quitAndForgetPassword(program, desk.home, desk.account);
}

// The chat history window keeps where the user put it, its size and its divider: when it is closed and opened
// again, and after a restart, which opens it again as it was left open. Becoming the main window (a click into it)
// asks the chat for a sync of the server's archive.
TEST_F(ProgramTest, ChatHistoryKeepsItsFrameAndDividerAndAsksForASyncWhenItBecomesMain)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    const QString &home = desk.home;
    openChatHistoryAtLaunch(home);
    // The divider's place in the window, from the log's line of the window shown after offset.
    const auto shownDivider = [](const Program &program, int offset) -> std::optional<std::pair<int, int>> {
        const QByteArray text("Chat history window shows its divider at ");
        const int at = program.log.indexOf(text, offset);
        if (at < 0)
            return std::nullopt;
        const int end = program.log.indexOf('\n', at);
        // "at N (y Y in the window)."
        const QList<QByteArray> words = program.log.mid(at + text.size(), end - at - text.size()).split(' ');
        if (words.size() < 3)
            return std::nullopt;
        return std::pair(words[0].toInt(), words[2].toInt());
    };
    Program program(home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("Chat stream authenticated as 2001@localhost.")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("Chat archive sync started.")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("Chat history window shows its divider at ")) << program.log.toStdString();
    const auto first = shownDivider(program, 0);
    ASSERT_TRUE(first) << program.log.toStdString();
    QList<QRect> windows;
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        return (windows = desk.xvfb.shownWindows(QStringLiteral("Chat History"))).size() == 1;
    })) << program.log.toStdString();
    const QRect window = windows.first();

    // The history window is main (a click on its divider, which stays), then another program has the keyboard.
    const QPoint handle(window.center().x(), window.top() + first->second);
    TrayStandIn &pointer = *desk.input;
    const auto mainChange = [&](const QByteArray &change, const std::function<void()> &action) {
        const int before = program.log.size();
        action();
        return TestSupport::waitUntil([&] { return program.log.indexOf(change, before) >= 0; });
    };
    ASSERT_TRUE(program.logContains("Chat history window is main.") || mainChange("Chat history window is main.",
                                                                                  [&] {
                                                                                      pointer.press(handle, 1);
                                                                                      pointer.release(1);
                                                                                  }))
        << program.log.toStdString();
    ASSERT_TRUE(mainChange("Chat history window is no longer main.", [&] { desk.xvfb.focusNewWindow(QRect(1010, 0, 10, 10)); }))
        << program.log.toStdString();

    // A click into the history window makes it the main one again: it asks for a sync. (Started, or held back as
    // one started less than a minute ago: asked all the same.)
    int mark = program.log.size();
    ASSERT_TRUE(mainChange("Chat history window is main.", [&] {
        pointer.press(handle, 1);
        pointer.release(1);
    })) << program.log.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.indexOf("Chat archive sync ", mark) >= 0; }))
        << program.log.mid(mark).toStdString();

    // The user moves the window by its title bar, then makes it smaller by its bottom right corner.
    const auto shownFrame = [&] { return ::shownFrame(desk.xvfb, QStringLiteral("Chat History")); };
    const auto describe = [&] { return describeFrame(shownFrame()); };
    const auto drag = [&](QPoint from, QPoint by) { dragBy(pointer, from, by); };
    const QRect moved = window.translated(-100, 30);
    drag(QPoint(window.center().x(), window.top() + TVXThemeWindow::TitlebarHeight / 2), QPoint(-100, 30));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shownFrame() == moved; })) << describe();
    const QRect placed = moved.adjusted(0, 0, -60, -50);
    drag(moved.bottomRight() - QPoint(6, 6), QPoint(-60, -50));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shownFrame() == placed; })) << describe();

    // Closed and opened again (the tray menu's item): where it was, as it was.
    mark = program.log.size();
    ASSERT_EQ(desk.xvfb.closeWindows(QStringLiteral("Chat History")), 1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return desk.xvfb.shownWindows(QStringLiteral("Chat History")).isEmpty(); }))
        << program.log.mid(mark).toStdString();
    ASSERT_TRUE(chooseStatusMenuItem(program, *desk.input, QStringLiteral("openChatHistoryWindow")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shownDivider(program, mark).has_value(); }))
        << program.log.mid(mark).toStdString();
    const auto reopened = shownDivider(program, mark);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shownFrame() == placed; })) << describe();

    // The user drags the divider 80 points down.
    mark = program.log.size();
    const QPoint divider(placed.center().x(), placed.top() + reopened->second);
    pointer.moveTo(divider);
    pointer.press(divider, 1);
    pointer.moveTo(divider + QPoint(0, 40));
    pointer.moveTo(divider + QPoint(0, 80));
    pointer.release(1);
    const QByteArray movedTo("Chat history divider moved to ");
    const auto dividerMovedTo = [&] {
        const int last = program.log.lastIndexOf(movedTo);
        return last < mark ? -1 : program.log.mid(last + movedTo.size(), 8).split('.').first().toInt();
    };
    // The whole way down (each step of the drag moves it).
    ASSERT_TRUE(TestSupport::waitUntil([&] { return dividerMovedTo() > reopened->first + 60; }))
        << program.log.mid(mark).toStdString();
    const int position = dividerMovedTo();

    // After a restart (as a desktop logout quits): open again, where it was, as it was.
    program.process.terminate();
    ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
    Program again(home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(again.waitForLog("Chat history window shows its divider at ")) << again.log.toStdString();
    EXPECT_EQ(shownDivider(again, 0)->first, position) << again.log.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shownFrame().has_value(); })) << again.log.toStdString();
    EXPECT_TRUE(shownFrame() == placed) << describe();
    quitAndForgetPassword(again, home, desk.account);
}

// The chat window keeps where the user put it and its size, and whether it is open: opened from the tray menu,
// moved and resized, it comes back so when closed and opened again, and after a restart, which opens it again as it
// was left open; closed, a restart leaves it closed.
TEST_F(ProgramTest, ChatWindowKeepsItsFrameAndWhetherItIsOpen)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    const QString &home = desk.home;
    const QString title = QStringLiteral("Chat");
    const auto shown = [&] { return shownFrame(desk.xvfb, title); };
    const auto describe = [&] { return describeFrame(shown()); };
    TrayStandIn &pointer = *desk.input;

    Program program(home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("Chat stream authenticated as 2001@localhost.")) << program.log.toStdString();
    ASSERT_TRUE(chooseStatusMenuItem(program, pointer, QStringLiteral("openChatWindow")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shown().has_value(); })) << program.log.toStdString();
    const QRect window = *shown();

    // Moved by its title bar, then made smaller by its bottom right corner.
    const QRect moved = window.translated(-100, 30);
    dragBy(pointer, QPoint(window.center().x(), window.top() + TVXThemeWindow::TitlebarHeight / 2), QPoint(-100, 30));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shown() == moved; })) << describe();
    const QRect placed = moved.adjusted(0, 0, -60, -50);
    dragBy(pointer, moved.bottomRight() - QPoint(6, 6), QPoint(-60, -50));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shown() == placed; })) << describe();

    // Closed and opened again (the tray menu's item): where it was, as it was.
    ASSERT_EQ(desk.xvfb.closeWindows(title), 1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return desk.xvfb.shownWindows(title).isEmpty(); })) << program.log.toStdString();
    ASSERT_TRUE(chooseStatusMenuItem(program, pointer, QStringLiteral("openChatWindow")));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shown() == placed; })) << describe();

    // After a restart (as a desktop logout quits): open again, where it was, as it was.
    program.process.terminate();
    ASSERT_TRUE(program.waitForExit()) << program.log.toStdString();
    Program again(home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(again.waitForLog("Chat stream authenticated as 2001@localhost.")) << again.log.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return shown().has_value(); })) << again.log.toStdString();
    EXPECT_TRUE(shown() == placed) << describe();

    // Closed, it stays closed over the next start.
    ASSERT_EQ(desk.xvfb.closeWindows(title), 1);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return desk.xvfb.shownWindows(title).isEmpty(); })) << again.log.toStdString();
    quitAndForgetPassword(again, home, desk.account);
    EXPECT_FALSE(programSettings(home).boolForKey(QString::fromLatin1(SettingsKeys::VXChatWindowVisible)));
}

// A colleague offers a file on the chat: the program asks, the user accepts with the keyboard, the file lands in
// the Downloads folder (a temporary one) whole, and a desktop notification says so.
TEST_F(ProgramTest, ChatFileFromAColleagueLandsInDownloads)
{
    ASSERT_NO_FATAL_FAILURE(desk.startNotifications());
    NotificationServer &notifications = desk.notifications;
    ASSERT_NO_FATAL_FAILURE(desk.start());
    const QString downloads = desk.downloads();
    Program program(desk.home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("Chat stream authenticated as 2001@localhost.")) << program.log.toStdString();

    FileOfferingColleague colleague;
    ASSERT_TRUE(colleague.logIn());
    const QByteArray bytes = QByteArray("Minutes of the weekly meeting.\n").repeated(2000);
    QPointer<QXmppTransferJob> job = colleague.offer(QStringLiteral("minutes.txt"), bytes);
    ASSERT_TRUE(job);
    ASSERT_TRUE(program.waitForLog("File transfer offer of minutes.txt from 2002@localhost/desk asked."))
        << program.log.toStdString();
    // Once the question has the keyboard, Return accepts (its first button).
    ASSERT_TRUE(program.waitForLog("File transfer question has the keyboard.")) << program.log.toStdString();
    desk.input->tapKey(XK_Return);
    ASSERT_TRUE(program.waitForLog("File transfer offer of minutes.txt from 2002@localhost/desk accepted."))
        << program.log.toStdString();
    const QString stored = downloads + QStringLiteral("/minutes.txt");
    ASSERT_TRUE(program.waitForLog(
        QStringLiteral("File minutes.txt from 2002@localhost/desk stored as %1.").arg(stored).toUtf8().constData()))
        << program.log.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return job && job->state() == QXmppTransferJob::FinishedState; }, 20000));
    EXPECT_EQ(job->error(), QXmppTransferJob::NoError);
    QFile file(stored);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
    EXPECT_EQ(QDir(downloads).entryList(QDir::Files | QDir::Hidden).size(), 1);
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            for (const auto &n : notifications.received())
                if (n.summary == QLatin1String("File Received"))
                    return n.body == QStringLiteral("Received file \u201Cminutes.txt\u201D from 2002.");
            return false;
        },
        30000))
        << program.log.toStdString();
    quitAndForgetPassword(program, desk.home, desk.account);
}

// A colleague offers a file and breaks the transfer off once it runs: the user accepted it with the keyboard, the
// desktop notification says the file was not received, naming it and the colleague, and nothing is left in
// Downloads.
TEST_F(ProgramTest, ChatFileBrokenOffByTheColleagueIsNotifiedAsNotReceived)
{
    ASSERT_NO_FATAL_FAILURE(desk.startNotifications());
    NotificationServer &notifications = desk.notifications;
    ASSERT_NO_FATAL_FAILURE(desk.start());
    const QString downloads = desk.downloads();
    Program program(desk.home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("Chat stream authenticated as 2001@localhost.")) << program.log.toStdString();

    FileOfferingColleague colleague;
    ASSERT_TRUE(colleague.logIn());
    QPointer<QXmppTransferJob> job = colleague.offer(QStringLiteral("big.bin"), QByteArray(400000, 'z'));
    ASSERT_TRUE(job);
    QObject::connect(job, &QXmppTransferJob::progress, job, [job](qint64 done, qint64) {
        if (done > 0 && job)
            job->abort();
    });
    ASSERT_TRUE(program.waitForLog("File transfer question has the keyboard.")) << program.log.toStdString();
    desk.input->tapKey(XK_Return);
    ASSERT_TRUE(program.waitForLog("File transfer offer of big.bin from 2002@localhost/desk accepted."))
        << program.log.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] {
            for (const auto &n : notifications.received())
                if (n.summary == QLatin1String("File Transmission Failed"))
                    return n.body.startsWith(QStringLiteral("Could not receive file \u201Cbig.bin\u201D from 2002."));
            return false;
        },
        30000))
        << program.log.toStdString();
    EXPECT_TRUE(QDir(downloads).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());
    quitAndForgetPassword(program, desk.home, desk.account);
}

// The server's archive and a colleague's message reach the desk: after login the history window (left open) lists
// the days the server archived; a message gives one "Message from" notification, whose click opens the chat.
TEST_F(ProgramTest, ChatNotificationsFilesAndServerHistoryReachTheDesk)
{
    ASSERT_NO_FATAL_FAILURE(desk.startNotifications());
    NotificationServer &notifications = desk.notifications;
    ASSERT_NO_FATAL_FAILURE(desk.start());
    const QString &home = desk.home;
    {
        Settings settings = programSettings(home);
        settings.setValue(SettingsKeys::ShowNewChatMessageNotification, true);
        settings.setValue(SettingsKeys::VXChatHistoryWindowVisible, true);
        settings.sync();
    }
    // Two archived days with 2002 on the server, nothing else.
    const QByteArray archive = R"({"mam": false, "collections": [
        {"owner": "2001", "with": "2002@localhost", "start": "2026-03-01T10:00:00Z",
         "messages": [{"dir": "from", "secs": 0, "body": "first day"}, {"dir": "to", "secs": 60, "body": "reply"}]},
        {"owner": "2001", "with": "2002@localhost", "start": "2026-03-02T10:00:00Z",
         "messages": [{"dir": "from", "secs": 0, "body": "second day"}]}]})";
    ASSERT_TRUE(ProsodyEnvironment::server().setArchiveControl(archive));
    struct ControlReset {
        ~ControlReset() { ProsodyEnvironment::server().setArchiveControl("{}"); }
    } reset;
    Program program(home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("Chat stream authenticated as 2001@localhost.")) << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("Chat history lists 2 entries.")) << program.log.toStdString();

    SecondAccount colleague(QStringLiteral("2002"));
    ASSERT_TRUE(colleague.logIn());
    colleague.say(QStringLiteral("are you there?"));
    const auto fromColleague = [&] {
        QList<NotificationServer::Notification> found;
        for (const auto &n : notifications.received())
            if (n.summary.startsWith(QLatin1String("Message from")))
                found.append(n);
        return found;
    };
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !fromColleague().isEmpty(); }, 30000)) << program.log.toStdString();
    // The live message joins the history as today's entry; by then every notification of it has been delivered.
    ASSERT_TRUE(program.waitForLog("Chat history lists 3 entries.")) << program.log.toStdString();
    ASSERT_EQ(fromColleague().size(), 1);
    EXPECT_EQ(fromColleague()[0].summary, QStringLiteral("Message from 2002"));
    EXPECT_EQ(fromColleague()[0].body, QStringLiteral("are you there?"));
    EXPECT_TRUE(fromColleague()[0].hasImage());

    notifications.invokeAction(fromColleague()[0].id, QStringLiteral("default"));
    ASSERT_TRUE(program.waitForLog("Chat tab of 2002@localhost added.")) << program.log.toStdString();

    quitAndForgetPassword(program, home, desk.account);
}

// The Chat pane of the preferences in the real program: a received message plays the bundled default sound; the
// sound chosen by name in the pane with the keyboard (a file of the user's own sound folder) is the one the next
// plays. The sound menu lists the program's own folders only: the user's and the system's are the home's.
TEST_F(ProgramTest, ChatPreferencesSoundChosenInThePaneIsPlayedForTheNextMessage)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    const QString &home = desk.home;
    {
        // A mono 8 kHz 16-bit WAV of 0.1 s as the user's Bell, and as Whistle of the system's sounds (listed after it).
        const auto le32 = [](quint32 v) { return QByteArray(reinterpret_cast<const char *>(&v), 4); };
        const auto le16 = [](quint16 v) { return QByteArray(reinterpret_cast<const char *>(&v), 2); };
        QByteArray wav("RIFF\0\0\0\0WAVEfmt ", 16);
        wav += le32(16) + le16(1) + le16(1) + le32(8000) + le32(16000) + le16(2) + le16(16);
        wav += QByteArray("data", 4) + le32(1600) + QByteArray(1600, '\0');
        wav.replace(4, 4, le32(quint32(wav.size() - 8)));
        for (const QString &path : {Program::dataHome(home) + QStringLiteral("/sounds/Bell.wav"),
                                    Program::makeDataDirs(home) + QStringLiteral("/sounds/Whistle.wav")}) {
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(wav);
        }
        Settings settings = programSettings(home);
        settings.setValue(TVXThemeWindow::frameSettingsKey(QString::fromLatin1(PreferencesWindowController::FrameAutosaveName)),
                          QStringLiteral("100 0 700 420"));
        settings.sync();
    }
    Program program(home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("Chat stream authenticated as 2001@localhost.")) << program.log.toStdString();

    SecondAccount colleague(QStringLiteral("2003"));
    ASSERT_TRUE(colleague.logIn());
    const auto say = [&](const QString &body) { colleague.say(body); };
    say(QStringLiteral("first"));
    ASSERT_TRUE(program.waitForLog("Chat message sound \"Glass\" played.")) << program.log.toStdString();

    // The tray menu's Preferences item.
    TrayStandIn &tray = *desk.input;
    ASSERT_TRUE(chooseStatusMenuItem(program, tray, QStringLiteral("openPreferences")));
    ASSERT_TRUE(program.waitForLog("The preferences window shows the pane")) << program.log.toStdString();

    // The Chat tab, clicked once where the window says it is.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return desk.xvfb.shownWindows(QStringLiteral("General")).size() == 1; }))
        << program.log.toStdString();
    ASSERT_TRUE(clickLoggedPlace(tray, program, "Preferences tab \"Chat\"", QStringLiteral("General")))
        << program.log.toStdString();
    ASSERT_TRUE(program.waitForLog("Chat preferences shown.")) << program.log.toStdString();

    // The sound menu has the keyboard: the user's Bell, chosen by its name.
    for (const unsigned long letter : {XK_b, XK_e, XK_l, XK_l})
        tray.tapKey(letter);
    ASSERT_TRUE(program.waitForLog("Chat message sound set to \"Bell\".")) << program.log.toStdString();
    say(QStringLiteral("second"));
    ASSERT_TRUE(program.waitForLog("Chat message sound \"Bell\" played.")) << program.log.toStdString();

    quitAndForgetPassword(program, home, desk.account);
}

// A colleague floods the program with chat messages while the sound server has stopped answering (it keeps the
// connection and never replies). Every message is handled and asks for its sound, and right after the flood the
// program answers a ping on its chat stream and on its telephone stream, and a server event.
TEST_F(ProgramTest, ChatFloodWithAStalledSoundServerLeavesTheProgramAnswering)
{
    constexpr int Messages = 1000;
    ASSERT_NO_FATAL_FAILURE(desk.startSound());
    ASSERT_NO_FATAL_FAILURE(desk.start());
    const QString &home = desk.home;
    Program program(home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("Chat stream authenticated as 2001@localhost.")) << program.log.toStdString();
    const QString address = telephoneStreamAddress(*sim);
    ASSERT_FALSE(address.isEmpty());

    SecondAccount colleague(QStringLiteral("2002"));
    ASSERT_TRUE(colleague.logIn());
    colleague.say(QStringLiteral("before"));
    ASSERT_TRUE(program.waitForLog("Chat message sound \"Glass\" played.")) << program.log.toStdString();

    desk.sound->setStopped(true);
    const QByteArray handled("Chat message from 2002@localhost.");
    const int mark = program.log.size();
    for (int i = 0; i < Messages; ++i)
        colleague.say(QStringLiteral("flood %1").arg(i));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.mid(mark).count(handled) == Messages; }, 300000))
        << program.log.mid(mark).count(handled) << " of " << Messages << " handled\n"
        << program.log.right(3000).toStdString();

    colleague.ping(SecondAccount::programJid(), "chat-after-flood");
    colleague.ping(address, "rpc-after-flood");
    const int answers = sim->eventAnswers().size();
    sim->sendEvent(address, QStringLiteral("yxp.v30.events.phone.primaryPhoneChangedEvent"), QStringLiteral("SIP/after-flood"));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return colleague.wasAnswered("chat-after-flood"); }))
        << program.log.right(3000).toStdString();
    EXPECT_TRUE(TestSupport::waitUntil([&] { return colleague.wasAnswered("rpc-after-flood"); }));
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sim->eventAnswers().size() > answers; }));
    EXPECT_EQ(sim->eventAnswers().last().type, QStringLiteral("result"));

    EXPECT_EQ(program.log.mid(mark).count("Chat message sound \"Glass\" played."), Messages);

    desk.sound->setStopped(false);
    quitAndForgetPassword(program, home, desk.account);
}

// What a colleague sees of the user's chat: after login the presence of priority 5, and it stays (the chat stream's
// client sends no default presence over it); away with the away message while the session's screensaver runs and
// while the session is idle longer than the set minutes, available again when it ends.
TEST_F(ProgramTest, ChatColleaguesSeeThePresenceAtLoginAndTheAwayOfTheSession)
{
    const ProsodyServer::Account colleagueAccount{QStringLiteral("2002"), QStringLiteral("secret-2002")};
    ASSERT_TRUE(ProsodyEnvironment::server().addAccount(colleagueAccount));
    ASSERT_TRUE(ProsodyEnvironment::makeContacts(ConnectionTest::accounts().at(1), colleagueAccount));
    ASSERT_NO_FATAL_FAILURE(desk.start());
    {
        Settings settings = programSettings(desk.home);
        settings.setValue(QStringLiteral("AutomaticAwayOnInactivity"), true);
        settings.setValue(QStringLiteral("AutomaticAwayInactivityDuration"), 1);
        settings.setValue(QStringLiteral("AutomaticAwayOnScreensaver"), true);
        settings.setValue(QStringLiteral("AutomaticAwayMessage"), QStringLiteral("Out for lunch"));
        settings.sync();
    }
    ScreenSaverStandIn screensaver;
    ASSERT_TRUE(screensaver.start());

    SecondAccount colleague(QStringLiteral("2002"));
    QList<QXmppPresence> seen;
    QObject::connect(&colleague.client, &QXmppClient::presenceReceived, &colleague.client, [&](const QXmppPresence &p) {
        if (p.from() == SecondAccount::programJid())
            seen.append(p);
    });
    ASSERT_TRUE(colleague.logIn());
    const auto describe = [&] {
        QStringList all;
        for (const QXmppPresence &p : seen)
            all.append(QStringLiteral("type %1 show %2 priority %3 status \"%4\"")
                           .arg(p.type())
                           .arg(p.availableStatusType())
                           .arg(p.priority())
                           .arg(p.statusText()));
        return all.join(QStringLiteral(" | ")).toStdString();
    };
    // Everything the program sent before its answer to a ping has reached the colleague.
    int pings = 0;
    const auto settled = [&] {
        const QByteArray id = "presence-ping-" + QByteArray::number(++pings);
        colleague.ping(SecondAccount::programJid(), id);
        return TestSupport::waitUntil([&] { return colleague.wasAnswered(id); }, 20000);
    };
    const auto lastIs = [&](QXmppPresence::AvailableStatusType show, const QString &status) {
        return !seen.isEmpty() && seen.last().type() == QXmppPresence::Available && seen.last().availableStatusType() == show &&
               seen.last().statusText() == status;
    };

    Program program(desk.home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("Chat stream authenticated as 2001@localhost.")) << program.log.toStdString();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !seen.isEmpty(); }, 20000)) << program.log.toStdString();
    ASSERT_TRUE(settled());
    EXPECT_EQ(seen.first().priority(), 5) << describe();
    EXPECT_EQ(seen.last().priority(), 5) << describe();
    EXPECT_TRUE(lastIs(QXmppPresence::Online, QString())) << describe();

    screensaver.setActive(true);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return lastIs(QXmppPresence::Away, QStringLiteral("Out for lunch")); }, 20000))
        << describe();
    screensaver.setActive(false);
    EXPECT_TRUE(TestSupport::waitUntil([&] { return lastIs(QXmppPresence::Online, QString()); }, 20000)) << describe();

    // Idle for two minutes, then busy again: the program asks the session every few seconds.
    screensaver.idleMs = 120000;
    EXPECT_TRUE(TestSupport::waitUntil([&] { return lastIs(QXmppPresence::Away, QStringLiteral("Out for lunch")); }, 30000))
        << describe();
    screensaver.idleMs = 0;
    EXPECT_TRUE(TestSupport::waitUntil([&] { return lastIs(QXmppPresence::Online, QString()); }, 30000)) << describe();
    ASSERT_TRUE(settled());
    EXPECT_TRUE(lastIs(QXmppPresence::Online, QString())) << describe();

    quitAndForgetPassword(program, desk.home, desk.account);
}

// A colleague writes, then starts typing: the typing line continues their bubble (one header band, the bubble
// grows), as a further message of theirs would, rather than standing under a header of its own without their name.
TEST_F(ProgramTest, ChatColleaguesTypingContinuesTheirBubble)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    openChatWindowAtLaunch(desk.home);
    Program program(desk.home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("Chat stream authenticated as 2001@localhost.")) << program.log.toStdString();
    // A colleague no other test writes with: no earlier conversation from the server's archive, the whole bubble shows.
    SecondAccount colleague(QStringLiteral("2009"));
    ASSERT_TRUE(colleague.logIn());
    colleague.say(QStringLiteral("hello"));
    ASSERT_TRUE(program.waitForLog("Chat message from 2009@localhost.")) << program.log.toStdString();

    // Down the middle of the chat window: the header bands (runs of the colleague's header colour) and the bubbles'
    // lowest light point.
    struct Column {
        int bands = 0;
        int bottom = -1;
    };
    const auto column = [&]() -> std::optional<Column> {
        const std::optional<QRect> frame = shownFrame(desk.xvfb, QStringLiteral("Chat"));
        if (!frame)
            return std::nullopt;
        const QImage shown = desk.xvfb.grab(QRect(frame->center().x(), frame->y(), 1, frame->height()));
        Column c;
        int run = 0;
        for (int y = 0; y < shown.height(); ++y) {
            const QColor p = shown.pixelColor(0, y);
            const bool header = p.red() > 200 && p.green() > 110 && p.green() < 200 && p.blue() < 110;
            run = header ? run + 1 : 0;
            c.bands += run == 8 ? 1 : 0;
            if (p.red() > 225 && p.green() > 225 && p.blue() > 225)
                c.bottom = y;
        }
        return c;
    };
    std::optional<Column> written;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return (written = column()) && written->bands == 1 && written->bottom > 0; }))
        << program.log.toStdString();

    colleague.send("<message to='" + SecondAccount::programJid().toUtf8() +
                   "' type='chat'><composing xmlns='http://jabber.org/protocol/chatstates'/></message>");
    std::optional<Column> typing;
    ASSERT_TRUE(TestSupport::waitUntil([&] { return (typing = column()) && typing->bottom > written->bottom + 8; }))
        << "no typing line drawn";
    EXPECT_EQ(typing->bands, 1);

    quitAndForgetPassword(program, desk.home, desk.account);
}

// The date pop-over of the history window's To field, whose button ends the window's bar: on the button's right the
// screen ends, so it stands on the button's left, whole on the screen (its Clear button within reach).
TEST_F(ProgramTest, ChatHistoryDatePopOverStaysOnTheScreen)
{
    ASSERT_NO_FATAL_FAILURE(desk.start());
    openChatHistoryAtLaunch(desk.home);
    Program program(desk.home, {}, onDisplay(desk.xvfb));
    ASSERT_TRUE(program.waitForLog("Chat stream authenticated as 2001@localhost.")) << program.log.toStdString();
    const int mark = int(program.log.size());
    const std::optional<QRect> clicked =
        clickLoggedPlace(*desk.input, program, "Chat history's To day button", QStringLiteral("Chat History"));
    ASSERT_TRUE(clicked) << program.log.toStdString();
    const QByteArray shown = "Chat history date pop-over shown at ";
    ASSERT_TRUE(TestSupport::waitUntil([&] { return program.log.indexOf(shown, mark) >= 0; })) << program.log.toStdString();
    // "at X,Y WxH, beside the button at X,Y WxH.", on the desk's screen of 1024x700.
    const int at = program.log.lastIndexOf(shown) + shown.size();
    const QList<QByteArray> words = program.log.mid(at, program.log.indexOf('\n', at) - at).split(' ');
    ASSERT_GE(words.size(), 7) << program.log.toStdString();
    const auto rect = [](const QByteArray &place, const QByteArray &size) {
        const QList<QByteArray> xy = place.split(',');
        const QList<QByteArray> wh = size.split('x');
        return QRect(xy.value(0).toInt(), xy.value(1).toInt(), wh.value(0).toInt(), wh.value(1).toInt());
    };
    const QRect popOver = rect(words[0], words[1].chopped(1));
    const QRect button = rect(words[6], words[7].chopped(1));
    EXPECT_TRUE(button.contains(clicked->center())) << words.join(' ').toStdString();
    EXPECT_TRUE(QRect(0, 0, 1024, 700).contains(popOver)) << words.join(' ').toStdString();
    EXPECT_TRUE(popOver.left() == button.right() + 1 || popOver.right() + 1 == button.left()) << words.join(' ').toStdString();

    quitAndForgetPassword(program, desk.home, desk.account);
}
