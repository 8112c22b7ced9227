// Chat file transfer against the loopback server: a QXmpp peer offers files to the chat stream (asked, accepted,
// declined, nameless, hostile names) and takes the chat's files; the outcome notifications and their archive
// records. The question is the real alert, answered by clicking its buttons.
#include "ChatConstants.h"
#include "ChatPeer.h"
#include "ChatStreamFixture.h"
#include "ColleagueKey.h"
#include "Error.h"
#include "NotificationCenter.h"
#include "TVXAlertWindow.h"
#include "TVXChatFileTransfer.h"
#include "TVXChatFileTransferMessages.h"
#include "TVXChatHistoryWindowController.h"
#include "TVXChatTextField.h"
#include "TVXChatView.h"
#include "TVXChatViewController.h"
#include "TVXFunctionKeyController.h"
#include "YXPConstants.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QXmppClient.h>
#include <QXmppMessage.h>
#include <QXmppRosterManager.h>
#include <QXmppTransferManager.h>
#include <QXmppUtils.h>
#include <algorithm>

namespace {

// Bob is a contact of alice's (her roster shows his resources); carol is not; dave becomes one with a name in the test
// that needs him.
auto *const prosody = ProsodyEnvironment::install(
    {{"alice", "secret-alice"}, {"bob", "secret-bob"}, {"carol", "secret-carol"}, {"dave", "secret-dave"}});

// Reads the whole file. One that cannot be opened gives the marker "<missing>", so a comparison
// fails with a telling value and an absent file is not mistaken for an empty one.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// One notification as it was posted. Name and userInfo are copied, so a test can look at them long
// after the post has returned.
struct Posted {
    QString name;
    QVariantMap userInfo;
};

class ChatFileTransfer : public ChatStreamTest {
protected:
    // A folder for each test's accepted files, separate from dir. Tests count its entries, so
    // nothing else may be written here.
    QTemporaryDir downloads;
    // Has no behaviour of its own: it is the identity under which SetUp registers the observer and
    // TearDown removes it.
    QObject observer;
    // In order of arrival. Tests clear it between two transfers, so indexes and postedCount()
    // count from the last clear, not from the start of the test.
    QList<Posted> posted;

    // Enters the contact, starts the chat, then redirects Downloads and starts recording. Logging
    // in is left to each test, as one of them needs a chat that is not logged in.
    void SetUp() override
    {
        // Done before any test logs in, so that the roster alice receives at login already has bob
        // in it.
        ASSERT_TRUE(ProsodyEnvironment::server().addContacts(QStringLiteral("alice"), QStringLiteral("bob")));
        ChatStreamTest::SetUp();
        // An ASSERT that fails in the base SetUp returns from that function only. Without this
        // check the lines below would go on with a chat that may never have been set up.
        if (HasFatalFailure())
            return;
        chat->fileTransfer()->setDownloadsFolder(downloads.path());
        // The prefix catches the start notice as well as the outcomes of both directions, so one
        // registration serves every test and an empty list means that not even a start was
        // announced.
        NotificationCenter::defaultCenter()->addObserver(&observer, QString(), [this](const Notification &n) {
            if (n.name.startsWith(QLatin1String("TVXChatFileTransfer")))
                posted.append({n.name, n.userInfo});
        });
    }
    void TearDown() override
    {
        // The recording lambda holds this fixture's pointer, so it goes first. Notifications
        // posted while the base class shuts the chat down are then no longer recorded.
        NotificationCenter::defaultCenter()->removeObserver(&observer);
        ChatStreamTest::TearDown();
    }
    // The address peers send their offers to, read from the stream's configuration at each call,
    // so that no test has to spell out the resource alice is logged in with.
    QString aliceJid() const { return chat->stream()->configuration().jid(); }
    // Waits for a question about an offer and returns the first open one, or null when none came
    // in time; callers assert on it. The wait's own result is not needed, as the list is read
    // again afterwards. A test that asks twice must let the earlier question close first, or it
    // gets that one back.
    TVXAlertWindow *question()
    {
        TestSupport::waitUntil([&] { return !chat->fileTransfer()->openQuestions().isEmpty(); }, 20000);
        const auto open = chat->fileTransfer()->openQuestions();
        return open.isEmpty() ? nullptr : open.first();
    }
    // The recorded names in order, for comparing a whole sequence at once and for the text of a
    // failed check.
    QStringList names() const
    {
        QStringList out;
        for (const Posted &p : posted)
            out.append(p.name);
        return out;
    }
    // Waits until at least count transfers have ended since posted was last cleared. The start
    // notice is left out: after "will start" and "was rejected" posted holds two entries but one
    // end, so postedCount(1) is met. More ends than asked for pass too, which is why tests that
    // want exactly one drain the main queue and compare names() afterwards.
    bool postedCount(int count)
    {
        return TestSupport::waitUntil(
            [&] {
                int ends = 0;
                for (const Posted &p : posted)
                    ends += p.name != QLatin1String(TVXChatFileTransferWillStartOutgoingFileTransferNotification) ? 1 : 0;
                return ends >= count;
            },
            30000);
    }
    // The file transfer records in the archive, parsed back from their stanzas in the order the
    // storage lists them. Text messages are passed over by their type. A stanza that does not
    // parse is left out, so it shows up as a missing record in the callers' size checks.
    QList<ChatFileTransferRecord> records()
    {
        QList<ChatFileTransferRecord> out;
        for (const auto &m : storage.allMessages())
            if (m.type == QLatin1String(ChatConstants::FileTransferType))
                if (auto record = ChatFileTransferRecord::fromXml(m.stanza))
                    out.append(*record);
        return out;
    }
};

} // namespace

// notes.txt twice into a Downloads folder that has one: notes-2.txt, then notes-3.txt, each complete; both
// outcomes name notes.txt and the file where it went, both leave a "File received" record, nothing temporary stays.
TEST_F(ChatFileTransfer, ReceivedFilesNeverOverwriteAndCountUp)
{
    // Takes the plain name before anything is offered, so the first received file already has to
    // count up. Its content "mine" shows later whether it was touched.
    QFile existing(downloads.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("mine");
    existing.close();
    ASSERT_TRUE(logIn());
    Peer bob;
    ASSERT_TRUE(bob.connected());

    // 50000 bytes against 13 * 300 = 3900, with different content, so that two files stored under
    // each other's names would be noticed.
    const QByteArray first(50000, 'a'), second = QByteArray("second notes\n").repeated(300);
    for (const QByteArray &bytes : {first, second}) {
        // The list is not cleared between the rounds, so the wait below is for the running total:
        // 1 in the first round, 2 in the second. This works because an incoming file posts no
        // start notice.
        const int before = posted.size();
        bob.offer(aliceJid(), bytes, QStringLiteral("notes.txt"));
        TVXAlertWindow *ask = question();
        ASSERT_TRUE(ask);
        EXPECT_EQ(ask->text(), QStringLiteral("bob is sending file \u201Cnotes.txt\u201D"));
        EXPECT_EQ(ask->informativeText(), QStringLiteral("Do you want to accept this file?"));
        // The question must not block the rest of the program while it waits for an answer.
        EXPECT_FALSE(ask->isModal());
        ask->button(QStringLiteral("Accept File"))->click();
        // The first file has to be in place before the second is offered, as the second name
        // depends on finding notes-2.txt taken.
        ASSERT_TRUE(postedCount(before + 1)) << names().join(QLatin1Char(' ')).toStdString();
    }
    // Exactly two: one outcome for each file, with no start notice and no outcome posted twice.
    ASSERT_EQ(posted.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(posted[i].name, QLatin1String(TVXChatFileTransferIncomingFileTransferDidSucceedNotification));
        EXPECT_EQ(posted[i].userInfo.value(QStringLiteral("fileName")).toString(), QStringLiteral("notes.txt"));
        EXPECT_EQ(posted[i].userInfo.value(QStringLiteral("JID")).toString(), bob.jid());
    }
    EXPECT_EQ(posted[0].userInfo.value(QStringLiteral("fileURL")).toUrl(),
              QUrl::fromLocalFile(downloads.filePath(QStringLiteral("notes-2.txt"))));
    EXPECT_EQ(posted[1].userInfo.value(QStringLiteral("fileURL")).toUrl(),
              QUrl::fromLocalFile(downloads.filePath(QStringLiteral("notes-3.txt"))));
    EXPECT_EQ(contents(downloads.filePath(QStringLiteral("notes.txt"))), QByteArray("mine"));
    EXPECT_EQ(contents(downloads.filePath(QStringLiteral("notes-2.txt"))), first);
    EXPECT_EQ(contents(downloads.filePath(QStringLiteral("notes-3.txt"))), second);
    // Hidden and system entries are listed too, so a temporary file left behind under a dotted
    // name would raise the count above the three expected: notes.txt, notes-2.txt and notes-3.txt.
    EXPECT_EQ(QDir(downloads.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 3);

    ASSERT_TRUE(TestSupport::waitUntil([&] { return records().size() == 2; }));
    const auto archived = records();
    for (const auto &record : archived) {
        EXPECT_EQ(record.event, QStringLiteral("File received"));
        EXPECT_EQ(record.fileName, QStringLiteral("notes.txt"));
        EXPECT_FALSE(record.errorCode);
    }
    // Both records give the offered name, so the URL alone tells which stored file each one stands
    // for.
    EXPECT_NE(archived[0].fileURL, archived[1].fileURL);
    // The conversation is looked up by the two bare addresses, while the row itself keeps the full
    // address bob sent from.
    const auto rows = storage.messagesAfter(QStringLiteral("alice@localhost"), QStringLiteral("bob@localhost"), std::nullopt, 10);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].from, bob.jid());
    // An unset direction counts as outgoing here, so the check fails for a row that does not say
    // which way it went.
    EXPECT_FALSE(rows[0].outgoing.value_or(true));
}

// The question about a file names its sender as the chat's tab does: by their function key's name over the roster's
// nickname; someone with neither by the user part of their address.
TEST_F(ChatFileTransfer, TheQuestionNamesTheSenderAsTheTabDoes)
{
    // No module stands behind the controller; the key is handed to it directly by the call below.
    // The cast gives the null pointer its type.
    TVXFunctionKeyController keys{static_cast<XMPPYXPModule *>(nullptr)};
    keys.functionKeysChanged({colleagueKey("fk1", "Bob Baker", "bob@localhost")});
    chat->setFunctionKeyController(&keys);
    ASSERT_TRUE(logIn());
    auto *roster = chat->stream()->findExtension<QXmppRosterManager>();
    ASSERT_TRUE(roster);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return roster->isRosterReceived(); }, 20000));
    // The nickname is added after the roster has arrived, and the wait below lasts until the entry
    // shows it. Otherwise "Bob Baker" could appear just because there was no "Bobby" to win
    // against.
    roster->addItem(QStringLiteral("bob@localhost"), QStringLiteral("Bobby"));
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return roster->getRosterEntry(QStringLiteral("bob@localhost")).name() == QLatin1String("Bobby"); }, 20000));

    // Bob has both a key and a nickname, so his row shows which one goes first. Carol has neither,
    // which leaves "carol" from carol@localhost.
    const struct {
        const char *user;
        const char *question;
    } cases[] = {{"bob", "Bob Baker is sending file \u201Cnotes.txt\u201D"},
                 {"carol", "carol is sending file \u201Cnotes.txt\u201D"}};
    for (const auto &c : cases) {
        Peer partner(QStringLiteral("peer"), QString::fromLatin1(c.user));
        ASSERT_TRUE(partner.connected()) << c.user;
        partner.offer(aliceJid(), QByteArray("notes"), QStringLiteral("notes.txt"));
        TVXAlertWindow *ask = question();
        ASSERT_TRUE(ask) << c.user;
        EXPECT_EQ(ask->text(), QString::fromUtf8(c.question));
        ask->button(QStringLiteral("Reject File"))->click();
        // The next round's question() returns the first open question, so bob's must be gone
        // before carol makes her offer.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return chat->fileTransfer()->openQuestions().isEmpty(); })) << c.user;
    }
}

// A partner without a tab or key whose roster entry the server names (as a server's roster does): the question and
// the chat history's list both name them by it.
TEST_F(ChatFileTransfer, TheServersRosterNameNamesTheSenderInTheQuestionAndTheHistory)
{
    // Here the server holds the name before alice logs in, so it reaches her with the roster. In
    // the test above her own client adds it.
    ASSERT_TRUE(
        ProsodyEnvironment::server().addContacts(QStringLiteral("alice"), QStringLiteral("dave"), QStringLiteral("Dave Dunn")));
    ASSERT_TRUE(logIn());
    auto *roster = chat->stream()->findExtension<QXmppRosterManager>();
    ASSERT_TRUE(roster);
    // An offer that came in ahead of the roster would find no name for dave but the user part of
    // his address.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return roster->isRosterReceived(); }, 20000));

    Peer dave(QStringLiteral("peer"), QStringLiteral("dave"));
    ASSERT_TRUE(dave.connected());
    // Gives the history something to list. The file itself is turned down, and that leaves no
    // record, so without this message dave would have no entry.
    dave.client.sendMessage(aliceJid(), QStringLiteral("Here come the notes."));
    dave.offer(aliceJid(), QByteArray("notes"), QStringLiteral("notes.txt"));
    TVXAlertWindow *ask = question();
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->text(), QStringLiteral("Dave Dunn is sending file \u201Cnotes.txt\u201D"));
    ask->button(QStringLiteral("Reject File"))->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return chat->fileTransfer()->openQuestions().isEmpty(); }));

    // The message travels through the server and is stored some time after it was sent. Fetching
    // the history earlier could find an empty archive.
    ASSERT_TRUE(TestSupport::waitUntil([&] {
        const auto messages = storage.allMessages();
        return std::any_of(messages.begin(), messages.end(), [](const ArchivedChatMessage &m) {
            return m.bareJidStr == QLatin1String("dave@localhost") && !m.body.isEmpty();
        });
    }));
    TVXChatHistoryWindowController history(&storage, chat.get());
    history.fetch();
    // The fetch goes on after fetch() has returned; the list is read once it is over.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !history.isFetching(); }));
    const auto entries = history.listModel()->entries();
    // The loop below checks nothing on an empty list, so it needs at least one entry to prove
    // anything.
    ASSERT_FALSE(entries.isEmpty());
    for (const TVXChatHistoryListEntry &entry : entries)
        EXPECT_EQ(entry.participants, QStringLiteral("Dave Dunn")) << entry.JID.toStdString();
}

// A file the partner declines gives exactly one outcome, the rejection with 403, and one "rejected" record; a file
// the partner takes arrives whole and gives "File sent" with its URL; a pasted image goes as Image.png without one.
TEST_F(ChatFileTransfer, SentFilesSucceedOrAreRejected)
{
    ASSERT_TRUE(logIn());
    Peer bob;
    ASSERT_TRUE(bob.connected());
    QFile report(dir.filePath(QStringLiteral("report.pdf")));
    ASSERT_TRUE(report.open(QIODevice::WriteOnly));
    // 16 * 2000 = 32000 bytes, compared as a whole with what bob stores.
    const QByteArray bytes = QByteArray("%PDF-1.4 report ").repeated(2000);
    report.write(bytes);
    report.close();
    const QUrl reportURL = QUrl::fromLocalFile(report.fileName());

    // Set before the file is sent, so that the peer has its answer ready when the offer reaches
    // it.
    bob.answer = Peer::Answer::decline;
    chat->sendFile(reportURL, bob.jid());
    ASSERT_TRUE(postedCount(1));
    // The wait above ends at the first outcome. Draining the queue lets a second one that is still
    // on its way arrive, and the comparison of the whole list then catches it.
    ASSERT_TRUE(TestSupport::drainMainQueue());
    ASSERT_EQ(names(), (QStringList{QLatin1String(TVXChatFileTransferWillStartOutgoingFileTransferNotification),
                                    QLatin1String(TVXChatFileTransferOutgoingFileTransferWasRejectedNotification)}));
    // Index 1, as the start notice of the same transfer is at 0.
    EXPECT_EQ(posted[1].userInfo.value(QStringLiteral("error")).value<Error>().code(), 403);
    EXPECT_EQ(posted[1].userInfo.value(QStringLiteral("fileURL")).toUrl(), reportURL);
    EXPECT_EQ(posted[1].userInfo.value(QStringLiteral("JID")).toString(), bob.jid());

    // Starts the count afresh: without it the rejection above would satisfy the next
    // postedCount(1) at once.
    posted.clear();
    bob.answer = Peer::Answer::accept;
    chat->sendFile(reportURL, bob.jid());
    ASSERT_TRUE(postedCount(1));
    EXPECT_EQ(posted.last().name, QLatin1String(TVXChatFileTransferOutgoingFileTransferDidSucceedNotification));
    // The sender may report success before the peer has written its file to the end, so the
    // content is polled. Until the file exists contents() gives "<missing>", which keeps the wait
    // going.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return contents(bob.received.filePath(QStringLiteral("report.pdf"))) == bytes; }))
        << QDir(bob.received.path()).entryList(QDir::Files).join(QLatin1Char(',')).toStdString() << " "
        << contents(bob.received.filePath(QStringLiteral("report.pdf"))).size();

    posted.clear();
    // An image from memory has no file behind it, which is why its outcome carries a name but no
    // fileURL. The uneven size, 40 by 30, is checked again on bob's side.
    QImage image(40, 30, QImage::Format_ARGB32);
    image.fill(Qt::red);
    chat->sendImage(image, bob.jid());
    ASSERT_TRUE(postedCount(1));
    EXPECT_EQ(posted.last().name, QLatin1String(TVXChatFileTransferOutgoingFileTransferDidSucceedNotification));
    EXPECT_EQ(posted.last().userInfo.value(QStringLiteral("fileName")).toString(), QStringLiteral("Image.png"));
    EXPECT_FALSE(posted.last().userInfo.contains(QStringLiteral("fileURL")));
    // QImage stays null while the file is missing or cannot be decoded yet.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return !QImage(bob.received.filePath(QStringLiteral("Image.png"))).isNull(); }));
    EXPECT_EQ(QImage(bob.received.filePath(QStringLiteral("Image.png"))).size(), QSize(40, 30));

    // Three transfers, three records. The start notices that were posted with them leave none.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return records().size() == 3; }));
    const auto archived = records();
    EXPECT_EQ(archived[0].event, QStringLiteral("File transfer rejected"));
    // The code is optional, and an unset one is not equal to 403, so this also proves that there
    // is one.
    EXPECT_EQ(archived[0].errorCode, 403);
    EXPECT_EQ(archived[1].event, QStringLiteral("File sent"));
    EXPECT_EQ(archived[1].fileURL, reportURL);
    EXPECT_EQ(archived[2].event, QStringLiteral("File sent"));
    EXPECT_EQ(archived[2].fileName, QStringLiteral("Image.png"));
    EXPECT_FALSE(archived[2].fileURL);
}

// A file that vanished before sending, and a partner the chat cannot reach: a beep and no outcome at all.
TEST_F(ChatFileTransfer, UnreadableFilesSendNothing)
{
    ASSERT_TRUE(logIn());
    chat->sendFile(QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.txt"))), QStringLiteral("bob@localhost/peer"));
    chat->sendFile(QUrl::fromLocalFile(dir.filePath(QStringLiteral("settings.conf"))), QStringLiteral("nobody@localhost"));
    // Outcomes may be posted from the main queue, so the empty list means something only after the
    // queue has run. It covers the start notice too: neither file gets as far as being announced.
    ASSERT_TRUE(TestSupport::drainMainQueue());
    EXPECT_TRUE(posted.isEmpty()) << names().join(QLatin1Char(' ')).toStdString();
}

// An offer to a resource nobody is at: the server answers 503, which is a failure that says so, never a rejection; an
// offer the partner never answers is withdrawn and fails as unanswered. Both records say why.
TEST_F(ChatFileTransfer, UnreachableAndUnansweredOffersFailSayingWhy)
{
    ASSERT_TRUE(logIn());
    QFile report(dir.filePath(QStringLiteral("report.pdf")));
    ASSERT_TRUE(report.open(QIODevice::WriteOnly));
    report.write("%PDF-1.4 report");
    report.close();
    const QUrl reportURL = QUrl::fromLocalFile(report.fileName());

    // Sent through fileTransfer() with a full address, so that the offer really leaves for a
    // resource nobody holds. Bob is not connected at this point; his peer is created further down
    // for the second half.
    chat->fileTransfer()->sendFile(reportURL, QStringLiteral("bob@localhost/gone"));
    ASSERT_TRUE(postedCount(1));
    ASSERT_TRUE(TestSupport::drainMainQueue());
    ASSERT_EQ(names(), (QStringList{QLatin1String(TVXChatFileTransferWillStartOutgoingFileTransferNotification),
                                    QLatin1String(TVXChatFileTransferOutgoingFileTransferDidFailNotification)}));
    EXPECT_EQ(posted[1].userInfo.value(QStringLiteral("error")).value<Error>().code(), 503);
    EXPECT_EQ(posted[1].userInfo.value(QStringLiteral("JID")).toString(), QStringLiteral("bob@localhost/gone"));

    posted.clear();
    Peer bob;
    bob.answer = Peer::Answer::ignore;
    ASSERT_TRUE(bob.connected());
    // Shortened only now that the first offer has had its answer, so the timeout cannot get ahead
    // of the server's 503.
    chat->fileTransfer()->setOfferTimeout(300);
    chat->fileTransfer()->sendFile(reportURL, bob.jid());
    ASSERT_TRUE(postedCount(1));
    ASSERT_TRUE(TestSupport::drainMainQueue());
    ASSERT_EQ(names().last(), QLatin1String(TVXChatFileTransferOutgoingFileTransferDidFailNotification));
    EXPECT_EQ(posted.last().userInfo.value(QStringLiteral("error")).value<Error>().code(), 408);
    // Bob did receive the offer, so the 408 comes from his silence and not from his being out of
    // reach.
    EXPECT_EQ(bob.incoming.size(), 1);

    ASSERT_TRUE(TestSupport::waitUntil([&] { return records().size() == 2; }));
    const auto archived = records();
    EXPECT_EQ(archived[0].errorCode, 503);
    // The event alone reads the same for every failure. The reason in brackets is derived from the
    // code: 503 gives "not reachable", 408 gives "no answer".
    EXPECT_EQ(archived[0].title(), QStringLiteral("File transfer failed (not reachable)"));
    EXPECT_EQ(archived[1].errorCode, 408);
    EXPECT_EQ(archived[1].title(), QStringLiteral("File transfer failed (no answer)"));
    // The sentence for the user is made from the same code, with the partner's display name passed
    // in by the caller.
    EXPECT_EQ(TVXChatFileTransfer::failureReason(503, QStringLiteral("Bob")),
              QStringLiteral("Bob could not be reached on the chat."));
}

// The partner wrote from one resource and came back on another: a file dropped on the conversation goes to the one
// the roster shows them at now, not to the one that is gone.
TEST_F(ChatFileTransfer, FilesFollowThePartnerToTheirCurrentResource)
{
    ASSERT_TRUE(logIn());
    // Opened before bob writes, so that his message moves this conversation's address from the
    // bare one to his laptop.
    TVXChatViewController *conversation = chat->openChatForJID(QStringLiteral("bob@localhost"), false, true);
    {
        Peer before(QStringLiteral("laptop"));
        ASSERT_TRUE(before.connected());
        QXmppMessage hello(QString(), aliceJid(), QStringLiteral("here is the plan"));
        hello.setType(QXmppMessage::Chat);
        before.client.sendPacket(hello);
        ASSERT_TRUE(TestSupport::waitUntil([&] { return conversation->fullJIDForContact() == before.jid(); }, 20000));
        // Takes the laptop off the roster, while the conversation goes on remembering it as the
        // place bob last wrote from.
        before.client.disconnectFromServer();
    }
    Peer bob(QStringLiteral("desk"));
    ASSERT_TRUE(bob.connected());
    // Comparing with a list of one waits for two things at once: the laptop has gone and the desk
    // has appeared. With either still pending, the drop could be sent to a resource that is not
    // there.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return chat->availableResources(QStringLiteral("bob@localhost")) == QStringList{bob.resource}; }, 20000))
        << chat->availableResources(QStringLiteral("bob@localhost")).join(QLatin1Char(' ')).toStdString();

    QFile plan(dir.filePath(QStringLiteral("plan.txt")));
    ASSERT_TRUE(plan.open(QIODevice::WriteOnly));
    plan.write("the plan");
    plan.close();
    auto data = std::make_unique<QMimeData>();
    data->setUrls({QUrl::fromLocalFile(plan.fileName())});
    // The condition the test depends on: bob has written nothing from the desk, so the
    // conversation's own address is out of date and the right one can come from the roster alone.
    EXPECT_EQ(conversation->fullJIDForContact(), QStringLiteral("bob@localhost/laptop"));
    // True says that the drop was taken. How the transfer ends is known only from the notification
    // that follows.
    EXPECT_TRUE(conversation->performDragOperation(data.get()));
    ASSERT_TRUE(postedCount(1));
    EXPECT_EQ(posted.last().name, QLatin1String(TVXChatFileTransferOutgoingFileTransferDidSucceedNotification))
        << names().join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(posted.last().userInfo.value(QStringLiteral("JID")).toString(), bob.jid());
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return contents(bob.received.filePath(QStringLiteral("plan.txt"))) == "the plan"; }));
}

// no file URL, and nothing stays in Downloads; its record has no file either.
TEST_F(ChatFileTransfer, IncomingTransferStoppedBySenderFails)
{
    ASSERT_TRUE(logIn());
    Peer bob;
    ASSERT_TRUE(bob.connected());
    // Large enough that the transfer is still running when the first progress is reported, which
    // leaves the sender something to break off.
    QPointer<QXmppTransferJob> job = bob.offer(aliceJid(), QByteArray(400000, 'z'), QStringLiteral("big.bin"));
    ASSERT_TRUE(job);
    // Connected before the question is answered, so no progress is missed. Waiting for done > 0
    // makes sure that bytes have gone out and that this is a broken transfer, not a withdrawn
    // offer. The QPointer turns null if the job is deleted, and then abort() is not called.
    QObject::connect(job, &QXmppTransferJob::progress, job, [job](qint64 done, qint64) {
        if (done > 0 && job)
            job->abort();
    });
    TVXAlertWindow *ask = question();
    ASSERT_TRUE(ask);
    ask->button(QStringLiteral("Accept File"))->click();
    ASSERT_TRUE(postedCount(1));
    ASSERT_TRUE(TestSupport::drainMainQueue());
    ASSERT_EQ(names(), QStringList{QLatin1String(TVXChatFileTransferIncomingFileTransferDidFailNotification)});
    const QVariantMap info = posted.last().userInfo;
    EXPECT_EQ(info.value(QStringLiteral("fileName")).toString(), QStringLiteral("big.bin"));
    EXPECT_EQ(info.value(QStringLiteral("JID")).toString(), bob.jid());
    // It matters that there is an error, since a failure without one leaves no record. Which code
    // it holds is not fixed here.
    EXPECT_TRUE(info.value(QStringLiteral("error")).canConvert<Error>());
    EXPECT_FALSE(info.contains(QStringLiteral("fileURL")));
    // Lists hidden files as well, so the partly received file would be found under a dotted name
    // too.
    EXPECT_TRUE(QDir(downloads.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());
    ASSERT_TRUE(TestSupport::waitUntil([&] { return records().size() == 1; }));
    EXPECT_EQ(records()[0].event, QStringLiteral("File transfer failed"));
    EXPECT_FALSE(records()[0].fileURL);
    EXPECT_TRUE(records()[0].errorCode);
}

// A received file that cannot be written, because Downloads is no folder when the file is accepted or has gone when
// it is complete: the failure carries where the file would have gone and the write error.
TEST_F(ChatFileTransfer, ReceivedFileThatCannotBeWrittenFails)
{
    ASSERT_TRUE(logIn());
    Peer bob;
    ASSERT_TRUE(bob.connected());
    // A path of this test's own in place of the fixture's folder, because it has to be turned from
    // a folder into a file and back.
    const QString folder = dir.filePath(QStringLiteral("Downloads"));
    chat->fileTransfer()->setDownloadsFolder(folder);
    // Puts an ordinary file where the folder should be. Nothing can be created below a file,
    // whoever runs the test, whereas taking away write permission would not stop root.
    const auto makeFileAt = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write("not a folder") > 0;
    };
    for (const bool atAccept : {true, false}) {
        posted.clear();
        // Each round ends with a plain file at this path, which removeRecursively() does not
        // remove and QFile::remove() does. Both calls together give the next round an empty spot
        // whatever was there.
        QDir(folder).removeRecursively();
        QFile::remove(folder);
        if (atAccept) {
            ASSERT_TRUE(makeFileAt(folder));
        } else {
            ASSERT_TRUE(QDir().mkpath(folder));
        }
        QPointer<QXmppTransferJob> job = bob.offer(aliceJid(), QByteArray(20000, 'q'), QStringLiteral("notes.txt"));
        TVXAlertWindow *ask = question();
        ASSERT_TRUE(ask) << atAccept;
        ask->button(QStringLiteral("Accept File"))->click();
        if (!atAccept) {
            // Accepted into a temporary file in the folder; the folder goes before the file is complete.
            ASSERT_TRUE(QDir(folder).removeRecursively());
            // With a file in its place the folder cannot simply be created anew when the transfer
            // completes, so the write has to fail.
            ASSERT_TRUE(makeFileAt(folder));
        }
        ASSERT_TRUE(postedCount(1)) << atAccept;
        ASSERT_TRUE(TestSupport::drainMainQueue());
        ASSERT_EQ(names(), QStringList{QLatin1String(TVXChatFileTransferIncomingFileTransferDidFailNotification)}) << atAccept;
        const QVariantMap info = posted.last().userInfo;
        EXPECT_EQ(info.value(QStringLiteral("fileName")).toString(), QStringLiteral("notes.txt")) << atAccept;
        // The plain notes.txt, without a number: nothing of that name was there to count up from.
        EXPECT_EQ(info.value(QStringLiteral("fileURL")).toUrl(), QUrl::fromLocalFile(folder + QStringLiteral("/notes.txt")))
            << atAccept;
        EXPECT_EQ(info.value(QStringLiteral("error")).value<Error>().code(), TVXChatFileTransfer::WriteErrorCode) << atAccept;
        EXPECT_EQ(info.value(QStringLiteral("JID")).toString(), bob.jid()) << atAccept;
        // The sender's side must be finished before the next round starts over with the same peer.
        // A job that has already been deleted counts as finished.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return job.isNull() || job->state() == QXmppTransferJob::FinishedState; }));
    }
    ASSERT_TRUE(TestSupport::waitUntil([&] { return records().size() == 2; }));
    for (const auto &record : records()) {
        EXPECT_EQ(record.event, QStringLiteral("File transfer failed"));
        // The notification named the place where the file would have gone, but no file is there,
        // so the record of an incoming failure leaves the URL out.
        EXPECT_FALSE(record.fileURL);
        EXPECT_EQ(record.errorCode, TVXChatFileTransfer::WriteErrorCode);
    }
}

// A transfer that cannot start (the chat is not logged in) posts its failure without an error, and so leaves no
// record.
TEST_F(ChatFileTransfer, TransferThatCannotStartHasNoError)
{
    QFile notes(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("notes");
    notes.close();
    // Called without logIn() before it. The start is announced all the same, and the failure
    // follows it.
    chat->fileTransfer()->sendFile(QUrl::fromLocalFile(notes.fileName()), QStringLiteral("bob@localhost/peer"));
    ASSERT_TRUE(TestSupport::drainMainQueue());
    ASSERT_EQ(names(), (QStringList{QLatin1String(TVXChatFileTransferWillStartOutgoingFileTransferNotification),
                                    QLatin1String(TVXChatFileTransferOutgoingFileTransferDidFailNotification)}));
    // The missing key is what decides about the archive: a failure is recorded only when it comes
    // with an error.
    EXPECT_FALSE(posted[1].userInfo.contains(QStringLiteral("error")));
    EXPECT_EQ(posted[1].userInfo.value(QStringLiteral("fileName")).toString(), QStringLiteral("notes.txt"));
    EXPECT_EQ(posted[1].userInfo.value(QStringLiteral("JID")).toString(), QStringLiteral("bob@localhost/peer"));
    // Gives a record time to be written, so that finding none is a result and not merely a matter
    // of looking too early.
    ASSERT_TRUE(TestSupport::drainMainQueue());
    EXPECT_TRUE(records().isEmpty());
}

// Offers without a name, with no usable name, or larger than allowed are refused unasked (the offerer hears 403);
// a hostile name is asked about and stored as its safe name inside Downloads.
TEST_F(ChatFileTransfer, OffersAreRefusedOrMadeSafe)
{
    ASSERT_TRUE(logIn());
    Peer bob;
    ASSERT_TRUE(bob.connected());
    // No name at all, the parent folder, and a path with nothing after its separator: none of them
    // leaves a file name to ask about.
    for (const QString &name : {QString(), QStringLiteral(".."), QStringLiteral("/")}) {
        QPointer<QXmppTransferJob> job = bob.offer(aliceJid(), QByteArray("x"), name);
        ASSERT_TRUE(job);
        // Needs the job to be alive when it finishes, since its error is read next. A job deleted
        // earlier makes the wait fail instead of being read through a null pointer.
        ASSERT_TRUE(TestSupport::waitUntil([&] { return job && job->state() == QXmppTransferJob::FinishedState; }, 20000))
            << name.toStdString();
        EXPECT_EQ(job->error(), QXmppTransferJob::AbortError) << name.toStdString();
        EXPECT_TRUE(chat->fileTransfer()->openQuestions().isEmpty());
    }

    // The folders before the last slash are dropped and so is the right-to-left override U+202E,
    // which leaves "authorized_keys" for the question and the stored file.
    bob.offer(aliceJid(), QByteArray("payload"), QStringLiteral("../../.ssh/\u202Eauthorized_keys"));
    TVXAlertWindow *ask = question();
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->text(), QStringLiteral("bob is sending file \u201Cauthorized_keys\u201D"));
    ask->button(QStringLiteral("Accept File"))->click();
    ASSERT_TRUE(postedCount(1));
    EXPECT_EQ(posted.last().name, QLatin1String(TVXChatFileTransferIncomingFileTransferDidSucceedNotification));
    // The notification passes on the name exactly as it was offered. Code that shows or stores it
    // has to reduce it first.
    EXPECT_EQ(posted.last().userInfo.value(QStringLiteral("fileName")).toString(),
              QStringLiteral("../../.ssh/\u202Eauthorized_keys"));
    EXPECT_EQ(contents(downloads.filePath(QStringLiteral("authorized_keys"))), QByteArray("payload"));

    // Declined by the user: the offerer hears 403, nothing is stored or posted.
    posted.clear();
    // The name is an ordinary one, so this refusal comes from the button and not from the name.
    QPointer<QXmppTransferJob> declined = bob.offer(aliceJid(), QByteArray("no"), QStringLiteral("unwanted.bin"));
    ask = question();
    ASSERT_TRUE(ask);
    ask->button(QStringLiteral("Reject File"))->click();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return declined && declined->state() == QXmppTransferJob::FinishedState; }, 20000));
    EXPECT_EQ(declined->error(), QXmppTransferJob::AbortError);
    EXPECT_FALSE(QFile::exists(downloads.filePath(QStringLiteral("unwanted.bin"))));
    EXPECT_TRUE(posted.isEmpty());
}

// Files dropped on a chat go to the resource the partner last wrote from, and on the partner's function key (a bare
// JID) to the resource the roster shows them at; the drop names what it does, a room and folders refuse it; a paste
// asks first, listing five names at most.
TEST_F(ChatFileTransfer, DroppedFilesGoWhereThePartnerLastWrote)
{
    ASSERT_TRUE(logIn());
    Peer bob;
    ASSERT_TRUE(bob.connected());
    TVXChatViewController *conversation = chat->openChatForJID(QStringLiteral("bob@localhost"), false, true);
    // Before bob has written anything the conversation knows him by his bare address only; his
    // first message adds the resource.
    EXPECT_EQ(conversation->fullJIDForContact(), QStringLiteral("bob@localhost"));
    QXmppMessage hello(QString(), aliceJid(), QStringLiteral("sending you the plan"));
    hello.setType(QXmppMessage::Chat);
    bob.client.sendPacket(hello);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return conversation->fullJIDForContact() == bob.jid(); }, 20000));

    // The order counts: paths[1] is a.txt in the drop on the key, and the paste question lists the
    // names in this order.
    QStringList paths;
    for (const char *name : {"plan.txt", "a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("content of ") + name);
        paths.append(f.fileName());
    }
    // Returns the data in a unique_ptr. Used as drag(...).get() in a call, the temporary lives
    // until that call has ended, so the conversation must not need it afterwards.
    const auto drag = [](const QList<QUrl> &urls) {
        auto data = std::make_unique<QMimeData>();
        data->setUrls(urls);
        return data;
    };
    const QUrl plan = QUrl::fromLocalFile(paths.first());
    // Entering with a drag both answers whether it is accepted and sets the highlight's title, so
    // each title is read right after its own drag: one file gives "Send File", two give "Send
    // Files".
    EXPECT_EQ(conversation->draggingEntered(drag({plan}).get(), Qt::CopyAction), Qt::CopyAction);
    EXPECT_EQ(conversation->highlightTitle(), QStringLiteral("Send File"));
    EXPECT_EQ(conversation->draggingEntered(drag({plan, QUrl::fromLocalFile(paths[1])}).get(), Qt::CopyAction), Qt::CopyAction);
    EXPECT_EQ(conversation->highlightTitle(), QStringLiteral("Send Files"));
    // A folder is a local URL too, so it takes more than the kind of URL to refuse it. The web
    // address in the next check is refused as no local file.
    EXPECT_EQ(conversation->draggingEntered(drag({QUrl::fromLocalFile(dir.path())}).get(), Qt::CopyAction), Qt::IgnoreAction);
    EXPECT_EQ(conversation->draggingEntered(drag({QUrl(QStringLiteral("https://example.com/x.pdf"))}).get(), Qt::CopyAction),
              Qt::IgnoreAction);
    TVXChatViewController *room = chat->openChatForJID(QStringLiteral("r1@chatrooms.localhost"), false, false);
    EXPECT_EQ(room->draggingEntered(drag({plan}).get(), Qt::CopyAction), Qt::IgnoreAction);
    // The drop itself is refused as well, not just the hover before it, so the rule holds for a
    // caller that skips draggingEntered().
    EXPECT_FALSE(room->performDragOperation(drag({plan}).get()));

    EXPECT_TRUE(conversation->performDragOperation(drag({plan}).get()));
    ASSERT_TRUE(postedCount(1));
    EXPECT_EQ(posted.last().name, QLatin1String(TVXChatFileTransferOutgoingFileTransferDidSucceedNotification));
    EXPECT_EQ(posted.last().userInfo.value(QStringLiteral("JID")).toString(), bob.jid());
    // A file dropped on bob's function key names him by his bare chat address.
    posted.clear();
    // Goes through the ChatControllerProtocol interface with an address that has no resource, so
    // the chat has to find bob's resource by itself.
    static_cast<ChatControllerProtocol *>(chat.get())->sendFile(QUrl::fromLocalFile(paths[1]), QStringLiteral("bob@localhost"));
    ASSERT_TRUE(postedCount(1));
    EXPECT_EQ(posted.last().name, QLatin1String(TVXChatFileTransferOutgoingFileTransferDidSucceedNotification));
    ASSERT_TRUE(
        TestSupport::waitUntil([&] { return contents(bob.received.filePath(QStringLiteral("a.txt"))) == "content of a.txt"; }));

    // Six is one more than the question lists: five names and then an ellipsis, while the sentence
    // still gives the full number.
    QList<QUrl> six;
    for (const QString &path : paths)
        six.append(QUrl::fromLocalFile(path));
    const auto question = conversation->pasteFilesQuestion(six);
    EXPECT_EQ(question.messageText, QStringLiteral("Do you want to send the pasted files?"));
    EXPECT_EQ(question.informativeText, QStringLiteral("The following 6 files will be sent to bob:\n\nplan.txt\na.txt\nb.txt\n"
                                                       "c.txt\nd.txt\n\u2026"));
    // Exactly five files are at the limit: all are named and no ellipsis follows. A single file,
    // checked next, is named in the sentence itself.
    EXPECT_FALSE(conversation->pasteFilesQuestion(six.mid(0, 5)).informativeText.contains(QChar(0x2026)));
    EXPECT_EQ(conversation->pasteFilesQuestion({plan}).informativeText,
              QStringLiteral("The file \u201Cplan.txt\u201D will be sent to bob."));
    EXPECT_EQ(conversation->pasteImagesQuestion(2).messageText, QStringLiteral("Do you want to send the pasted images?"));

    // The input field: files on the clipboard are never pasted as text, also with text beside them; in a room the
    // paste is refused.
    TVXChatTextField field;
    // Records each filesPasted signal with its URLs, so the field can be tried without a
    // conversation behind it.
    QSignalSpy pasted(&field, &TVXChatTextField::filesPasted);
    auto data = drag({plan});
    // Text next to the files is the tempting case: a plain text field would insert it.
    data->setText(QStringLiteral("some text"));
    // The clipboard takes ownership of the data, so the unique_ptr has to let go of it here.
    QGuiApplication::clipboard()->setMimeData(data.release());
    EXPECT_TRUE(conversation->canSendFiles());
    EXPECT_FALSE(room->canSendFiles());
    // The refused paste comes first, while the count is still zero. The check on the field's text
    // at the end then covers both pastes: neither may leave "some text" behind.
    field.setFilePasteAllowed(false);
    field.paste();
    EXPECT_EQ(pasted.count(), 0);
    field.setFilePasteAllowed(conversation->canSendFiles());
    field.paste();
    ASSERT_EQ(pasted.count(), 1);
    EXPECT_EQ(pasted.first().first().value<QList<QUrl>>(), QList<QUrl>{plan});
    EXPECT_TRUE(field.toPlainText().isEmpty());
}

// The offered name as one safe file name.
TEST(ChatFileTransferNames, SafeFileNames)
{
    // 300 characters, too many for one name. The last row expects 251 of them plus ".txt", 255 in
    // all: the base is cut and the ending kept.
    const QString longBase = QString(300, QLatin1Char('n'));
    // No value in safe means that nothing usable is left. The rows show the rules: slash and
    // backslash both separate folders, and the last part counts, so "dir/" has none. Leading dots
    // and outer spaces go, which uses up ". ." entirely. Control characters and U+202E are taken
    // out, but a null character rules out the whole name.
    const struct {
        QString offered;
        std::optional<QString> safe;
    } cases[] = {
        {QStringLiteral("notes.txt"), QStringLiteral("notes.txt")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("passwd")},
        {QStringLiteral("..\\..\\boot.ini"), QStringLiteral("boot.ini")},
        {QStringLiteral("/abs/path/file.pdf"), QStringLiteral("file.pdf")},
        {QString(), std::nullopt},
        {QStringLiteral("."), std::nullopt},
        {QStringLiteral(".."), std::nullopt},
        {QStringLiteral("dir/"), std::nullopt},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b.txt"), std::nullopt},
        {QStringLiteral("...hidden"), QStringLiteral("hidden")},
        {QStringLiteral(".bashrc"), QStringLiteral("bashrc")},
        {QStringLiteral("\x01"
                        "evil\x1f.txt"),
         QStringLiteral("evil.txt")},
        {QStringLiteral("invoice\u202Efdp.exe"), QStringLiteral("invoicefdp.exe")},
        {QStringLiteral("line\nbreak.txt"), QStringLiteral("linebreak.txt")},
        {QStringLiteral("  spaced .txt  "), QStringLiteral("spaced .txt")},
        {QStringLiteral(". ."), std::nullopt},
        {QStringLiteral("Grüße.txt"), QStringLiteral("Grüße.txt")},
        {longBase + QStringLiteral(".txt"), QString(251, QLatin1Char('n')) + QStringLiteral(".txt")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TVXChatFileTransfer::safeFileName(c.offered), c.safe) << c.offered.toStdString();
    // 204 characters, but each ü takes two bytes in UTF-8, so the name has 200 * 2 + 4 = 404
    // bytes. It shows that the limit of 255 counts bytes and not characters.
    const QString umlauts = QString(200, QChar(0x00FC)) + QStringLiteral(".pdf");
    const auto cut = TVXChatFileTransfer::safeFileName(umlauts);
    ASSERT_TRUE(cut);
    // At most, not exactly: ".pdf" leaves 251 bytes, and as a ü cannot be halved, 125 of them fit,
    // which makes 254 in all.
    EXPECT_LE(cut->toUtf8().size(), 255);
    EXPECT_TRUE(cut->endsWith(QStringLiteral(".pdf")));
}

// Names count up beside what is there, a dangling link included; a move never replaces a file.
TEST(ChatFileTransferNames, AvailablePathsAndMoves)
{
    QTemporaryDir folder;
    // Writes the file's own name into it, so that after a move the content tells which file is
    // which.
    const auto touch = [&](const QString &name) {
        QFile f(folder.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(name.toUtf8()) > 0;
    };
    EXPECT_EQ(TVXChatFileTransfer::availablePath(folder.path(), QStringLiteral("report.pdf")),
              folder.filePath(QStringLiteral("report.pdf")));
    ASSERT_TRUE(touch(QStringLiteral("report.pdf")));
    EXPECT_EQ(TVXChatFileTransfer::availablePath(folder.path(), QStringLiteral("report.pdf")),
              folder.filePath(QStringLiteral("report-2.pdf")));
    // The link points to a file that does not exist, so a check that follows links would call
    // report-2.pdf free. The name is taken all the same, and the next free one is report-3.pdf.
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("nowhere")), folder.filePath(QStringLiteral("report-2.pdf"))));
    EXPECT_EQ(TVXChatFileTransfer::availablePath(folder.path(), QStringLiteral("report.pdf")),
              folder.filePath(QStringLiteral("report-3.pdf")));
    ASSERT_TRUE(touch(QStringLiteral("README")));
    // Without an extension the number goes at the very end.
    EXPECT_EQ(TVXChatFileTransfer::availablePath(folder.path(), QStringLiteral("README")),
              folder.filePath(QStringLiteral("README-2")));

    ASSERT_TRUE(touch(QStringLiteral("incoming.part")));
    QString error;
    // Picks the free name by the same counting: report.pdf is a file and report-2.pdf the dangling
    // link, so the part file becomes report-3.pdf. The path it ended up at is returned, and error
    // is there to explain a failure.
    const QString moved = TVXChatFileTransfer::moveIntoPlace(folder.filePath(QStringLiteral("incoming.part")), folder.path(),
                                                             QStringLiteral("report.pdf"), &error);
    EXPECT_EQ(moved, folder.filePath(QStringLiteral("report-3.pdf"))) << error.toStdString();
    EXPECT_EQ(contents(folder.filePath(QStringLiteral("report.pdf"))), QByteArray("report.pdf"));
    EXPECT_EQ(contents(moved), QByteArray("incoming.part"));
    // The source is gone afterwards: it was moved, not copied.
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("incoming.part"))));
}

// The five outcomes as records, from any sender: which notifications leave one, and what it holds.
TEST(ChatFileTransferMessages, FiveOutcomesAsRecords)
{
    QTemporaryDir dir;
    TVXMessageArchivingCoreDataStorage storage(dir.filePath(QStringLiteral("archive.sqlite")));
    // Never connected. Its configured address is enough, as the records take the account they
    // belong to, alice@localhost, from it.
    QXmppClient stream;
    stream.configuration().setJid(QStringLiteral("alice@localhost/desk"));
    // Nothing is called on this object: it writes its records in response to the notifications
    // posted below. It is declared after the storage and the stream it uses, and so is destroyed
    // before them.
    TVXChatFileTransferMessages messages(&stream, &storage);
    const QUrl url = QUrl::fromLocalFile(dir.filePath(QStringLiteral("notes.txt")));
    const QVariant error = QVariant::fromValue(Error(QStringLiteral("test"), 403));
    // The capital B is deliberate: the row is filed under the bare address in lower case,
    // bob@localhost, while the stanza keeps the address as it was given.
    const QString peer = QStringLiteral("Bob@localhost/peer");
    const QVariantMap full{{QStringLiteral("fileName"), QStringLiteral("notes.txt")},
                           {QStringLiteral("fileURL"), url},
                           {QStringLiteral("JID"), peer},
                           {QStringLiteral("error"), error}};
    // A copy of the full userInfo with one key taken out, to find out which keys an outcome cannot
    // do without.
    const auto without = [&](const QString &key) {
        QVariantMap m = full;
        m.remove(key);
        return m;
    };
    // A number where the name should be text, and below it the text "403" where an Error is
    // expected. A value of the wrong type counts as missing, so neither leaves a record.
    QVariantMap mistyped = full;
    mistyped.insert(QStringLiteral("fileName"), 42);
    QVariantMap errorAsText = full;
    errorAsText.insert(QStringLiteral("error"), QStringLiteral("403"));

    // The rows give the rule for each outcome. A sent file is recorded with or without a URL, a
    // received or rejected one only with it. Failures and rejections need an error. An incoming
    // failure is recorded without its URL even if one was posted. Where event is empty the three
    // flags are not looked at.
    const struct {
        const char *notification;
        QVariantMap userInfo;
        std::optional<QString> event; // none: no record
        bool outgoing;
        bool hasURL;
        bool hasError;
    } cases[] = {
        {TVXChatFileTransferOutgoingFileTransferDidSucceedNotification, without(QStringLiteral("error")),
         QStringLiteral("File sent"), true, true, false},
        {TVXChatFileTransferOutgoingFileTransferDidSucceedNotification, without(QStringLiteral("fileURL")),
         QStringLiteral("File sent"), true, false, false},
        {TVXChatFileTransferOutgoingFileTransferDidFailNotification, without(QStringLiteral("error")), std::nullopt, true, false,
         false},
        {TVXChatFileTransferOutgoingFileTransferDidFailNotification, full, QStringLiteral("File transfer failed"), true, true,
         true},
        {TVXChatFileTransferOutgoingFileTransferWasRejectedNotification, without(QStringLiteral("fileURL")), std::nullopt, true,
         false, false},
        {TVXChatFileTransferOutgoingFileTransferWasRejectedNotification, full, QStringLiteral("File transfer rejected"), true,
         true, true},
        {TVXChatFileTransferIncomingFileTransferDidSucceedNotification, without(QStringLiteral("error")),
         QStringLiteral("File received"), false, true, false},
        {TVXChatFileTransferIncomingFileTransferDidSucceedNotification, without(QStringLiteral("fileURL")), std::nullopt, false,
         false, false},
        {TVXChatFileTransferIncomingFileTransferDidFailNotification, full, QStringLiteral("File transfer failed"), false, false,
         true},
        {TVXChatFileTransferIncomingFileTransferDidFailNotification, without(QStringLiteral("JID")), std::nullopt, false, false,
         false},
        {TVXChatFileTransferIncomingFileTransferDidFailNotification, mistyped, std::nullopt, false, false, false},
        {TVXChatFileTransferIncomingFileTransferDidFailNotification, errorAsText, std::nullopt, false, false, false},
        {TVXChatFileTransferIncomingFileTransferDidFailNotification, {}, std::nullopt, false, false, false},
        {TVXChatFileTransferWillStartOutgoingFileTransferNotification, full, std::nullopt, true, false, false},
    };
    // An object that has nothing to do with the chat, so a record cannot depend on who posted the
    // notification.
    QObject anySender;
    for (const auto &c : cases) {
        // The storage is shared by all rows of the table and keeps growing, so each case is
        // measured against the number just before it.
        const int before = storage.allMessages().size();
        NotificationCenter::defaultCenter()->post(QString::fromLatin1(c.notification), &anySender, c.userInfo);
        // Read without waiting: the row has to be in the archive by the time post() returns.
        const auto rows = storage.allMessages();
        if (!c.event) {
            EXPECT_EQ(rows.size(), before) << c.notification;
            continue;
        }
        // Must stop the test when it fails, as the last row would otherwise belong to an earlier
        // case or not exist.
        ASSERT_EQ(rows.size(), before + 1) << c.notification;
        const ArchivedChatMessage &row = rows.last();
        EXPECT_EQ(row.type, QStringLiteral("x-tolvanex-filetransfer"));
        EXPECT_EQ(row.streamBareJidStr, QStringLiteral("alice@localhost"));
        EXPECT_EQ(row.bareJidStr, QStringLiteral("bob@localhost"));
        EXPECT_EQ(row.body, *c.event);
        EXPECT_EQ(row.outgoing, c.outgoing);
        // Reads the stanza back with the parser the program uses for its records, so writing and
        // reading are checked against each other.
        const auto record = ChatFileTransferRecord::fromXml(row.stanza);
        ASSERT_TRUE(record) << row.stanza.toStdString();
        EXPECT_EQ(record->event, *c.event);
        EXPECT_EQ(record->fileName, QStringLiteral("notes.txt"));
        EXPECT_EQ(record->fileURL.has_value(), c.hasURL) << c.notification;
        EXPECT_EQ(record->errorCode.has_value(), c.hasError) << c.notification;
        if (c.hasError) {
            EXPECT_EQ(*record->errorCode, 403);
        }
        // The element: children in order, "to" for outgoing and "from" for incoming.
        EXPECT_TRUE(row.stanza.contains(c.outgoing ? QStringLiteral("to=\"") + peer : QStringLiteral("from=\"") + peer))
            << row.stanza.toStdString();
        const int body = row.stanza.indexOf(QStringLiteral("<body>")), name = row.stanza.indexOf(QStringLiteral("<fileName>"));
        EXPECT_LT(body, name);
        if (c.hasURL) {
            EXPECT_LT(name, row.stanza.indexOf(QStringLiteral("<fileURL>")));
        }
        if (c.hasError) {
            EXPECT_TRUE(row.stanza.contains(QStringLiteral("<error type=\"cancel\" code=\"403\"/>"))) << row.stanza.toStdString();
        }
    }
}
