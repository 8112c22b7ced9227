// Paged fetching and the list, redirect and Mobrix views against the loopback server and the simulator, as
// offscreen widgets.
#include "ClientContext.h"
#include "ConnectionTestFixture.h"
#include "ListsConstants.h"
#include "NotificationCenter.h"
#include "PlaceCall.h"
#include "PulseAudioServer.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "TVXCacheManager.h"
#include "TVXCallListViewController.h"
#include "TVXFMCPhoneValidator.h"
#include "TVXFMCViewController.h"
#include "TVXFaxListViewController.h"
#include "TVXGetListOperation.h"
#include "TVXListWindowController.h"
#include "TVXRedirectSettingsController.h"
#include "TVXRedirectViewController.h"
#include "TVXSegmentedControl.h"
#include "TVXTableView.h"
#include "TVXViewExtensions.h"
#include "TVXVoicemailListViewController.h"
#include "TestSupport.h"
#include "VoicemailListUnderTest.h"
#include "XMPPYXPModulePromises.h"
#include "YXPConstants.h"

#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QXmppClient.h>
#include <QtEndian>
#include <sys/stat.h>

using TestSupport::waitUntil;

namespace {

const QString GetCallList = QStringLiteral("yxp.v30.requests.callList.getCallList");
const QString MoveVoicemail = QStringLiteral("yxp.v30.requests.voicemailList.moveVoicemailListEntry");
const QString SetRedirect = QStringLiteral("yxp.v30.requests.redirect.setRedirectSetting");
const QString DeleteFMC = QStringLiteral("yxp.v30.requests.fmcPhone.deleteFmcPhone");
// When the simulator's newest sample entries were made.
const QDateTime Base = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - PbxModel::SampleAgeSeconds, Qt::UTC);

QVariantMap callRecord(int i, const QString &direction = YXPCallListEntryDirectionInbound,
                       const QString &result = YXPCallListEntryResultAnswered, const QString &group = {})
{
    return {{YXPCallListEntryKeyID, QStringLiteral("c%1").arg(i)},
            {YXPCallListEntryKeyCallerNumber, QStringLiteral("+49301%1").arg(i, 4, 10, QLatin1Char('0'))},
            {YXPCallListEntryKeyCalledNumber, QStringLiteral("2001")},
            {YXPCallListEntryKeyCallDescription, QStringLiteral("Caller %1").arg(i)},
            {YXPCallListEntryKeyStartTime, Base.addSecs(-60 * i)},
            {YXPCallListEntryKeyDuration, i},
            {YXPCallListEntryKeyDirection, direction},
            {YXPCallListEntryKeyResult, result},
            {YXPCallListEntryKeyGroupID, group}};
}

// The lines the redirect settings are for (each has one setting of every trigger).
int lineCount(const QVariantList &settings)
{
    QSet<QString> lines;
    for (const QVariant &setting : settings)
        lines.insert(setting.toMap().value(YXPRedirectSettingKeyCalledNumberID).toString());
    return int(lines.size());
}

// Records the pages a fetch hands over.
class PageRecorder : public TVXGetListOperationDelegate {
public:
    QList<int> pages;
    std::function<void()> onPage;
    void getListOperationDidReceiveListEntries(TVXGetListOperation *, const QVector<TVXListEntryPtr> &entries) override
    {
        pages.append(int(entries.size()));
        if (onPage)
            onPage();
    }
};

// Records the calls placed.
class RecordingPlaceCall : public PlaceCallProtocol {
public:
    QStringList callbacks;
    QStringList numbers;
    void PlaceCall(const QString &number, TVXPhoneNumberSource, const std::optional<QString> &) override
    {
        numbers.append(number);
    }
    void PlaceCallbackCall(const QString &entryID, const std::optional<QString> &) override { callbacks.append(entryID); }
    void PlaceCallWithFunctionKey(const QString &) override {}
};

} // namespace

class ListsServerTest : public ConnectionTest {
protected:
    void SetUp() override
    {
        ConnectionTest::SetUp();
        ASSERT_TRUE(cacheDir.isValid());
        cache = std::make_unique<TVXCacheManager>(cacheDir.path());
        ServiceRegistry::setCacheManager(cache.get());
        ClientContext::program().setService<PlaceCallProtocol>(&placed);
    }
    void TearDown() override
    {
        ClientContext::program().setService<PlaceCallProtocol>(nullptr);
        ServiceRegistry::setCacheManager(nullptr);
        ConnectionTest::TearDown();
    }
    // Every list fetch from now on and its parameters.
    QList<QVariantList> queries(const QString &method = GetCallList) const
    {
        QList<QVariantList> out;
        for (const auto &r : sim->requests(method))
            out.append(r.parameters);
        return out;
    }
    // The process's sound server (a null sink) for every test of this program that plays: the sound stack keeps to
    // the first server it meets.
    static bool startSoundServer()
    {
        QString error;
        const bool started = PulseAudioServer::ofProcess(&error);
        if (!started)
            ADD_FAILURE() << error.toStdString();
        return started;
    }
    std::unique_ptr<TVXGetListOperation> callListOperation()
    {
        return TVXGetListOperation::getCallListOperation(Base.addDays(1), Base.addYears(-1), {}, {}, {}, manager.get());
    }

    QTemporaryDir cacheDir;
    std::unique_ptr<TVXCacheManager> cache;
    RecordingPlaceCall placed;
};

TEST_F(ListsServerTest, PagesOfThirtyUntilAShortPage)
{
    ASSERT_TRUE(loginAndWait().isFulfilled());
    const struct {
        int records;
        QVariant injected; // answer of every query instead of the list, when valid
        QList<int> pages;
        QList<int> offsets;
    } cases[] = {
        {65, {}, {30, 30, 5}, {0, 30, 60}},
        {30, {}, {30}, {0, 30}},
        {0, {}, {}, {0}},
    };
    for (const auto &c : cases) {
        sim->model().callList.clear();
        for (int i = 0; i < c.records; ++i)
            sim->model().callList.append(callRecord(i));
        sim->clearRequests();
        PageRecorder recorder;
        auto operation = callListOperation();
        operation->setDelegate(&recorder);
        operation->start();
        ASSERT_TRUE(waitUntil([&] { return operation->isFinished(); })) << c.records;
        EXPECT_EQ(recorder.pages, c.pages) << c.records;
        QList<int> offsets;
        for (const QVariantList &q : queries()) {
            offsets.append(q.value(7).toInt());
            EXPECT_EQ(q.value(8).toInt(), 30);
            // No ordering asked of the server.
            EXPECT_EQ(q.value(5).toString(), QString());
        }
        EXPECT_EQ(offsets, c.offsets) << c.records;
    }

    // A server that answers 40 for a limit of 30: all 40 arrive, the next offset is still 30.
    QVariantList forty;
    for (int i = 0; i < 40; ++i)
        forty.append(callRecord(i));
    sim->model().callList.clear();
    sim->injectAnswer(GetCallList, QVariantMap{{YXPCallListKeyEntries, forty}}, 1);
    sim->clearRequests();
    PageRecorder recorder;
    auto operation = callListOperation();
    operation->setDelegate(&recorder);
    operation->start();
    ASSERT_TRUE(waitUntil([&] { return operation->isFinished(); }));
    EXPECT_EQ(recorder.pages, QList<int>{40});
    ASSERT_EQ(queries().size(), 2);
    EXPECT_EQ(queries().at(1).value(7).toInt(), 30);

    // A result without entries ends the fetch.
    sim->clearInjections();
    sim->injectAnswer(GetCallList, QVariantMap{{YXPCallListKeyTotalCount, 3}}, 1);
    PageRecorder none;
    operation = callListOperation();
    operation->setDelegate(&none);
    operation->start();
    ASSERT_TRUE(waitUntil([&] { return operation->isFinished(); }));
    EXPECT_TRUE(none.pages.isEmpty());
    EXPECT_TRUE(operation->isCancelled());
}

TEST_F(ListsServerTest, CancelOnPageTwoAndNoQueryOutsideStateTwo)
{
    for (int i = 0; i < 65; ++i)
        sim->model().callList.append(callRecord(i));
    // Not connected: finished at once, nothing asked.
    auto early = callListOperation();
    early->start();
    EXPECT_TRUE(early->isFinished());
    ASSERT_TRUE(loginAndWait().isFulfilled());
    EXPECT_TRUE(queries().isEmpty());

    sim->clearRequests();
    PageRecorder recorder;
    auto operation = callListOperation();
    operation->setDelegate(&recorder);
    // The second query stays out until the test lets it answer.
    sim->injectDelay(GetCallList, 400, -1);
    operation->start();
    ASSERT_TRUE(waitUntil([&] { return recorder.pages.size() == 1 && queries().size() == 2; }));
    operation->cancel();
    ASSERT_TRUE(waitUntil([&] { return operation->isFinished(); }));
    EXPECT_EQ(recorder.pages.size(), 1);
    EXPECT_TRUE(TestSupport::drainMainQueue());
    EXPECT_EQ(queries().size(), 2);
}

// A query that fails ends the fetch: the pages before it stay, the operation finishes, no further query is sent,
// and the promise layer tells the user with its client error (259 for the call list).
TEST_F(ListsServerTest, AFailedQueryFinishesTheFetchAndStopsPaging)
{
    for (int i = 0; i < 95; ++i)
        sim->model().callList.append(callRecord(i));
    ASSERT_TRUE(loginAndWait().isFulfilled());
    QList<int> clientErrors;
    QObject observer;
    NotificationCenter::defaultCenter()->addObserver(
        &observer, QString::fromLatin1(XMPPYXPModulePromises::ErrorNotification),
        [&](const Notification &n) { clientErrors.append(n.userInfo.value(QStringLiteral("error")).value<Error>().code()); });
    const struct {
        int failing; // the query that fails: 1 the first
        QList<int> pages;
    } cases[] = {{1, {}}, {2, {30}}, {3, {30, 30}}};
    for (const auto &c : cases) {
        sim->clearInjections();
        sim->clearRequests();
        clientErrors.clear();
        PageRecorder recorder;
        // The fault is set up once the page before the failing query has arrived (the next query is sent after it).
        recorder.onPage = [&] {
            if (recorder.pages.size() == c.failing - 1)
                sim->injectFault(GetCallList, QStringLiteral("the list is not available"), 1);
        };
        if (c.failing == 1)
            sim->injectFault(GetCallList, QStringLiteral("the list is not available"), 1);
        auto operation = callListOperation();
        operation->setDelegate(&recorder);
        operation->start();
        ASSERT_TRUE(waitUntil([&] { return operation->isFinished(); })) << c.failing;
        EXPECT_EQ(recorder.pages, c.pages) << c.failing;
        // Whatever a faulty fetch would still send goes out before this request, which the server answers after it.
        EXPECT_TRUE(TestSupport::drainMainQueue());
        ASSERT_TRUE(TestSupport::waitFor(XMPPYXPModulePromises(manager->YXPModule()).getRedirectSettings({}, {}, {}, {})));
        EXPECT_EQ(int(queries().size()), c.failing) << c.failing;
        EXPECT_EQ(operation->state(), uint(TVXGetListOperation::Finished));
        EXPECT_EQ(clientErrors, QList<int>{259}) << c.failing;
    }
    NotificationCenter::defaultCenter()->removeObserver(&observer);
}

TEST_F(ListsServerTest, CallListShowsTheServersEntriesAndFollowsItsEvents)
{
    auto view = std::make_unique<TVXCallListViewController>(manager.get(), Settings::standard());
    view->setClock([] { return Base.addSecs(3600); });
    EXPECT_FALSE(view->isListEnabled());
    ASSERT_TRUE(loginAndWait().isFulfilled());
    ASSERT_TRUE(waitUntil([&] { return view->entries().size() == 2; }));
    EXPECT_TRUE(view->isListEnabled());
    // Newest first.
    EXPECT_EQ(view->arrangedModel()->entryAt(0)->ID(), "cl1");

    // A new entry arrives.
    sim->addListEntry(QStringLiteral("callList"), callRecord(7));
    ASSERT_TRUE(waitUntil([&] { return view->entries().size() == 3; }));
    // A double click calls back.
    view->call(QStringLiteral("c7"));
    EXPECT_EQ(placed.callbacks, QStringList{"c7"});

    // The filter and group restrictions: sent with the query, applied to pushed entries.
    const struct {
        int segment;
        QString group; // represented object of the group item
        QString direction;
        QString result;
        QVariantMap pushed;
        bool shown;
    } cases[] = {
        {3, {}, "", "MISSED", callRecord(20, YXPCallListEntryDirectionInbound, YXPCallListEntryResultAnswered), false},
        {3, {}, "", "MISSED", callRecord(21, YXPCallListEntryDirectionInbound, YXPCallListEntryResultMissed), true},
        {1, {}, "INBOUND", "", callRecord(22, YXPCallListEntryDirectionOutbound), false},
        {0, "NON_GROUP", "", "", callRecord(23, YXPCallListEntryDirectionInbound, YXPCallListEntryResultAnswered, ""), true},
        {0, "NON_GROUP", "", "", callRecord(24, YXPCallListEntryDirectionInbound, YXPCallListEntryResultAnswered, "g1"), false},
        {0, "g1", "", "", callRecord(25, YXPCallListEntryDirectionInbound, YXPCallListEntryResultAnswered, "g1"), true},
    };
    for (const auto &c : cases) {
        view->groupPopUpButton()->setCurrentIndex(view->groupPopUpButton()->findData(c.group));
        view->filterSegmentedControl()->setSelectedSegment(c.segment);
        sim->clearRequests();
        view->reload(view->filterSegmentedControl());
        view->reload(view->groupPopUpButton());
        ASSERT_TRUE(waitUntil(
            [&] { return !queries().isEmpty() && view->getListOperation() && view->getListOperation()->isFinished(); }));
        const QVariantList q = queries().last();
        EXPECT_EQ(q.value(2).toString(), c.direction);
        EXPECT_EQ(q.value(3).toString(), c.result);
        EXPECT_EQ(q.value(4).toString(), c.group);
        const int before = int(view->entries().size());
        sim->broadcastEvent(QStringLiteral("yxp.v30.events.callList.newCallListEntry"), c.pushed);
        ASSERT_TRUE(eventRoundTrip());
        EXPECT_EQ(int(view->entries().size()), before + (c.shown ? 1 : 0)) << c.pushed.value("id").toString().toStdString();
    }
    // The group stays chosen for the next start.
    EXPECT_EQ(Settings::standard()->stringForKey(QString::fromLatin1(ListsConstants::CallListSelectedGroupKey)), "g1");

    // Choosing the segment shown again does not reload.
    sim->clearRequests();
    view->reload(view->filterSegmentedControl());
    EXPECT_TRUE(TestSupport::drainMainQueue());
    EXPECT_TRUE(queries().isEmpty());

    // Deleted on the server: the row goes with the event.
    const int before = int(view->entries().size());
    view->selectRow(0);
    const QString first = view->arrangedModel()->entryAt(0)->ID();
    view->deleteEntry();
    ASSERT_TRUE(waitUntil([&] { return int(view->entries().size()) == before - 1; }));
    EXPECT_FALSE(view->model()->entryWithID(first));

    // A list event from someone who is not the server changes nothing.
    sim->sendForeignEvent(manager->stream()->configuration().jid(), QStringLiteral("yxp.v30.events.callList.newCallListEntry"),
                          callRecord(30));
    ASSERT_TRUE(eventRoundTrip());
    EXPECT_FALSE(view->model()->entryWithID("c30"));

    // Disconnected: rows kept, disabled.
    const int kept = int(view->entries().size());
    manager->logout();
    ASSERT_TRUE(waitUntil([&] { return !view->isListEnabled(); }));
    EXPECT_EQ(int(view->entries().size()), kept);
}

// Every time shows whole, in the locale with the longest of the common formats ("14 Dec 2026 21:47:12").
TEST_F(ListsServerTest, TheTimeColumnShowsTheWholeTime)
{
    const QLocale before;
    QLocale::setDefault(QLocale::c());
    auto view = std::make_unique<TVXCallListViewController>(manager.get(), Settings::standard());
    view->setClock([] { return Base.addSecs(3600); });
    ASSERT_TRUE(loginAndWait().isFulfilled());
    ASSERT_TRUE(waitUntil([&] { return view->entries().size() == 2; }));
    const int time = int(view->model()->columns().indexOf(TVXListModel::Column::Time));
    ASSERT_GE(time, 0);
    const QFontMetrics digits(tvx_monospacedNumbersSystemFontOfSize(QApplication::font().pointSizeF()));
    const int width = view->tableView()->horizontalHeader()->sectionSize(time);
    for (int row = 0; row < view->arrangedModel()->rowCount(); ++row) {
        const QString text = view->arrangedModel()->index(row, time).data().toString();
        EXPECT_LE(digits.horizontalAdvance(text) + 12, width) << text.toStdString();
    }
    QLocale::setDefault(before);
}

TEST_F(ListsServerTest, AStaleSavedGroupSelectsAll)
{
    Settings::standard()->setValue(QString::fromLatin1(ListsConstants::CallListSelectedGroupKey), QStringLiteral("gone"));
    auto view = std::make_unique<TVXCallListViewController>(manager.get(), Settings::standard());
    ASSERT_TRUE(loginAndWait().isFulfilled());
    ASSERT_TRUE(waitUntil([&] { return view->groupPopUpButton()->count() == 3; }));
    EXPECT_EQ(view->groupPopUpButton()->currentIndex(), 0);
    EXPECT_EQ(view->groupRestriction(), "");
}

TEST_F(ListsServerTest, DragOfACallRowCarriesTheFirstRecord)
{
    auto view = std::make_unique<TVXCallListViewController>(manager.get(), Settings::standard());
    view->setClock([] { return Base.addSecs(3600); });
    ASSERT_TRUE(loginAndWait().isFulfilled());
    ASSERT_TRUE(waitUntil([&] { return view->entries().size() == 2; }));
    std::unique_ptr<QMimeData> data(TVXCallListViewController::writeRows(view->entries()));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->text(), view->entries().first()->remoteNumber());
    EXPECT_TRUE(data->hasFormat(QStringLiteral("com.tolvanex.callListEntry")));
}

TEST_F(ListsServerTest, AVoicemailPlaysAndStoppedStillMovesToOld)
{
    ASSERT_TRUE(startSoundServer());
    auto view = std::make_unique<TVXVoicemailListViewController>(manager.get(), Settings::standard());
    view->setClock([] { return Base.addSecs(3600); });
    ASSERT_TRUE(loginAndWait().isFulfilled());
    ASSERT_TRUE(waitUntil([&] { return view->entries().size() == 1; }));
    auto voicemail = std::dynamic_pointer_cast<TVXRecording>(view->entries().first());
    ASSERT_TRUE(voicemail);
    view->play(voicemail);
    EXPECT_EQ(view->currentRecording(), voicemail);
    // Fetched into the cache, then played.
    ASSERT_TRUE(waitUntil([&] { return voicemail->isPlaying(); }, 20000));
    EXPECT_FALSE(cache->voicemailFileURLForID(QStringLiteral("vm1")).isEmpty());
    // The second click stops it; half a second later it is filed under "Old", and the move event takes it away.
    view->play(voicemail);
    EXPECT_FALSE(view->currentRecording());
    ASSERT_TRUE(waitUntil([&] { return sim->requests(MoveVoicemail).size() == 1; }));
    EXPECT_EQ(sim->requests(MoveVoicemail).first().parameters, (QVariantList{QStringLiteral("vm1"), QStringLiteral("Old")}));
    ASSERT_TRUE(waitUntil([&] { return view->entries().isEmpty(); }));

    // The old folder shows it under its new id; playing an old one moves nothing.
    view->filterSegmentedControl()->setSelectedSegment(2);
    view->reload(view->filterSegmentedControl());
    ASSERT_TRUE(waitUntil([&] { return view->entries().size() == 1; }));
    EXPECT_NE(view->entries().first()->ID(), "vm1");

    // Recordings with a mailbox chosen: empty, nothing asked.
    view->mailboxPopUpButton()->setCurrentIndex(1);
    view->filterSegmentedControl()->setSelectedSegment(3);
    sim->clearRequests();
    view->reload(view->filterSegmentedControl());
    EXPECT_TRUE(view->entries().isEmpty());
    EXPECT_TRUE(TestSupport::drainMainQueue());
    EXPECT_TRUE(sim->requests(QStringLiteral("yxp.v30.requests.monitorList.getMonitorList")).isEmpty());
    view->mailboxPopUpButton()->setCurrentIndex(0);
    view->reload(view->mailboxPopUpButton());
    ASSERT_TRUE(waitUntil([&] { return view->entries().size() == 1; }));
    EXPECT_EQ(view->entries().first()->ID(), "mon1");
}

// Stopped while its audio still downloads, a voicemail does not start when the audio comes: the file is cached for
// the next time, and nothing was heard, so it stays in the inbox.
TEST_F(ListsServerTest, AVoicemailStoppedWhileItDownloadsIsCachedButNotPlayed)
{
    ASSERT_TRUE(startSoundServer());
    VoicemailListUnderTest list;
    ASSERT_TRUE(list.open(manager.get(), sim.get(), [&] { return loginAndWait().isFulfilled(); }));
    const QString fetch = QStringLiteral("yxp.v30.requests.voicemailList.getVoicemailFile");
    sim->injectDelay(fetch, 500, 1);
    list.view->play(list.voicemail);
    EXPECT_TRUE(list.voicemail->isLoading());
    // The second click stops it.
    list.view->play(list.voicemail);
    EXPECT_FALSE(list.voicemail->isLoading());
    EXPECT_FALSE(list.view->currentRecording());
    ASSERT_TRUE(waitUntil([&] { return !cache->voicemailFileURLForID(QStringLiteral("vm1")).isEmpty(); }, 20000));
    ASSERT_TRUE(waitUntil([&] { return list.voicemail->hasSound(); }));
    EXPECT_TRUE(TestSupport::drainMainQueue());
    EXPECT_FALSE(list.voicemail->isPlaying());
    EXPECT_FALSE(list.voicemail->isLoading());
    ASSERT_TRUE(TestSupport::waitFor(XMPPYXPModulePromises(manager->YXPModule()).getRedirectSettings({}, {}, {}, {})));
    EXPECT_TRUE(sim->requests(MoveVoicemail).isEmpty());
    EXPECT_TRUE(list.errors.isEmpty());
}

// A voicemail the player cannot play (its audio unreadable) was never heard: it is not filed under "Old", the
// user is told why, and the next double click tries again rather than stopping it.
TEST_F(ListsServerTest, AVoicemailThatCannotBePlayedStaysNewAndTheUserIsToldWhy)
{
    ASSERT_TRUE(startSoundServer());
    sim->model().files[QStringLiteral("file-vm1")].data = QByteArray(4000, 'x');
    VoicemailListUnderTest list;
    ASSERT_TRUE(list.open(manager.get(), sim.get(), [&] { return loginAndWait().isFulfilled(); }));
    const auto &view = list.view;
    const auto &voicemail = list.voicemail;
    const QList<Error> &errors = list.errors;
    view->play(voicemail);
    ASSERT_TRUE(waitUntil([&] { return errors.size() == 1; }, 20000));
    EXPECT_EQ(errors.first().domain(), TVXRecording::PlaybackErrorDomain);
    EXPECT_EQ(errors.first().code(), int(TVXRecording::UnreadableAudio));
    EXPECT_EQ(errors.first().localizedDescription(), "The voicemail could not be played.");
    EXPECT_EQ(errors.first().localizedRecoverySuggestion(), "The audio of this voicemail could not be read.");
    EXPECT_FALSE(voicemail->isPlaying());
    EXPECT_FALSE(view->currentRecording());
    // Tried again: fetched once, failed again, and still nothing asked of the server beyond the file.
    view->play(voicemail);
    ASSERT_TRUE(waitUntil([&] { return errors.size() == 2; }, 20000));
    EXPECT_TRUE(TestSupport::drainMainQueue());
    ASSERT_TRUE(TestSupport::waitFor(XMPPYXPModulePromises(manager->YXPModule()).getRedirectSettings({}, {}, {}, {})));
    EXPECT_TRUE(sim->requests(MoveVoicemail).isEmpty());
    EXPECT_EQ(sim->requests(QStringLiteral("yxp.v30.requests.voicemailList.getVoicemailFile")).size(), 1);
    ASSERT_EQ(view->entries().size(), 1);
    EXPECT_EQ(view->entries().first()->ID(), "vm1");
}

namespace {

// The permission bits of a file or folder.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace

// A voicemail is fetched into the program's own download folder, which only the user may enter, never into the shared
// temporary folder, and stays the user's alone in the cache. What that folder already holds under the server's file
// name (a partial download an ended program left) stays as it is; the download lands under a free name and is moved
// into the cache, leaving the folder empty again.
TEST_F(ListsServerTest, AVoicemailIsFetchedIntoAFolderOfTheUsersOwnAndStaysTheUsersAlone)
{
    ASSERT_TRUE(startSoundServer());
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QByteArray savedTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    const mode_t savedMask = ::umask(022);
    const auto restore = qScopeGuard([&] {
        savedTemp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", savedTemp);
        ::umask(savedMask);
    });
    const QString downloads = QDir(cacheDir.path()).filePath(QString::fromLatin1(TVXCacheManager::DownloadsFolder));
    ASSERT_TRUE(QDir().mkpath(downloads));
    ASSERT_EQ(::chmod(QFile::encodeName(downloads).constData(), 0755), 0);
    const QByteArray left("a partial download an ended program left");
    QFile leftover(QDir(downloads).filePath(QStringLiteral("vm1.wav")));
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.write(left);
    leftover.close();

    VoicemailListUnderTest list;
    ASSERT_TRUE(list.open(manager.get(), sim.get(), [&] { return loginAndWait().isFulfilled(); }));
    list.view->play(list.voicemail);
    ASSERT_TRUE(waitUntil([&] { return list.voicemail->isPlaying() || !list.errors.isEmpty(); }, 20000));
    EXPECT_TRUE(list.voicemail->isPlaying());
    EXPECT_TRUE(list.errors.isEmpty());

    const QString cached = cache->voicemailFileURLForID(QStringLiteral("vm1")).toLocalFile();
    QFile file(cached);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), sim->model().files.value(QStringLiteral("file-vm1")).data);
    EXPECT_EQ(modeOf(cached), mode_t(0600));
    EXPECT_EQ(modeOf(downloads), mode_t(0700));
    EXPECT_EQ(
        QDir(downloads).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).join(' ').toStdString(),
        "vm1.wav");
    ASSERT_TRUE(leftover.open(QIODevice::ReadOnly));
    EXPECT_EQ(leftover.readAll(), left);
    EXPECT_TRUE(QDir(temp.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        << QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(' ').toStdString();
}

// A reload while a voicemail plays makes new rows; a double click on the playing one stops it (the same voicemail)
// rather than playing it again.
TEST_F(ListsServerTest, ADoubleClickOnThePlayingRowAfterAReloadStopsIt)
{
    ASSERT_TRUE(startSoundServer());
    // Ten seconds of silence: still playing when the reload has come.
    const int samples = 8000 * 10;
    QByteArray wav("RIFF____WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0data____", 44);
    qToLittleEndian<quint32>(quint32(36 + 2 * samples), wav.data() + 4);
    qToLittleEndian<quint32>(quint32(2 * samples), wav.data() + 40);
    wav.append(QByteArray(2 * samples, '\0'));
    sim->model().files[QStringLiteral("file-vm1")].data = wav;
    VoicemailListUnderTest list;
    ASSERT_TRUE(list.open(manager.get(), sim.get(), [&] { return loginAndWait().isFulfilled(); }));
    list.view->play(list.voicemail);
    ASSERT_TRUE(waitUntil([&] { return list.voicemail->isPlaying(); }, 20000));
    list.view->loadVoicemailList();
    ASSERT_TRUE(waitUntil([&] { return list.view->entries().size() == 1 && list.view->entries().first() != list.voicemail; }));
    const auto reloaded = std::dynamic_pointer_cast<TVXRecording>(list.view->entries().first());
    EXPECT_TRUE(list.voicemail->isPlaying());
    list.view->play(reloaded);
    EXPECT_FALSE(list.view->currentRecording());
    EXPECT_FALSE(list.voicemail->isPlaying());
    EXPECT_FALSE(reloaded->isPlaying());
    EXPECT_FALSE(reloaded->isLoading());
    EXPECT_TRUE(list.errors.isEmpty());
}

TEST_F(ListsServerTest, FaxesOpenFromTheCacheAndMove)
{
    auto view = std::make_unique<TVXFaxListViewController>(manager.get(), Settings::standard());
    view->setClock([] { return Base.addSecs(3600); });
    QList<QUrl> opened;
    view->setURLOpener([&](const QUrl &url, std::function<void()>) { opened.append(url); });
    ASSERT_TRUE(loginAndWait().isFulfilled());
    ASSERT_TRUE(waitUntil([&] { return view->entries().size() == 1; }));
    // Space on the table opens the chosen fax; with none chosen it opens nothing.
    view->show();
    view->tableView()->setFocus();
    QTest::keyClick(view->tableView(), Qt::Key_Space);
    EXPECT_TRUE(TestSupport::drainMainQueue());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(sim->requests(QStringLiteral("yxp.v30.requests.faxList.getFaxFile")).isEmpty());
    view->selectRow(0);
    QTest::keyClick(view->tableView(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
    EXPECT_EQ(opened.first(), cache->faxFileURLForID(QStringLiteral("fax1")));
    // Read-only, and the user's alone.
    EXPECT_EQ(modeOf(opened.first().toLocalFile()), mode_t(0400));
    const int fetches = int(sim->requests(QStringLiteral("yxp.v30.requests.faxList.getFaxFile")).size());
    view->openFax();
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(int(sim->requests(QStringLiteral("yxp.v30.requests.faxList.getFaxFile")).size()), fetches);
    // Dragged out as fax<ID>.pdf.
    std::unique_ptr<QMimeData> data(view->writeRows(view->entries()));
    ASSERT_TRUE(data);
    ASSERT_EQ(data->urls().size(), 1);
    const QFileInfo dragged(data->urls().first().toLocalFile());
    EXPECT_EQ(dragged.fileName(), "faxfax1.pdf");
    // From a folder of the download folder, which only the user may enter.
    EXPECT_EQ(QFileInfo(dragged.absolutePath()).absolutePath().toStdString(), cache->downloadFolder().toStdString());
    EXPECT_EQ(modeOf(dragged.absolutePath()), mode_t(0700));
    EXPECT_EQ(modeOf(cache->downloadFolder()), mode_t(0700));
    // Moved to "OLD": leaves the new folder.
    view->moveFax(QStringLiteral("OLD"));
    ASSERT_TRUE(waitUntil([&] { return view->entries().isEmpty(); }));
}

// The group pop-ups of the call and fax lists follow the server's groups during a session: a group the server adds
// can be chosen at once (and restricts the fetch), and when the chosen group goes the list shows all again.
TEST_F(ListsServerTest, GroupPopUpsOfferTheGroupsTheServerChangesDuringASession)
{
    const QString groupsChanged = QStringLiteral("yxp.v30.events.group.groupSettingsChanged");
    const struct {
        const char *list;
        std::function<std::unique_ptr<TVXListViewController>()> make;
        std::function<QComboBox *(TVXListViewController *)> popUp;
        QString method;
        int groupParameter;
    } lists[] = {
        {"fax list", [&] { return std::make_unique<TVXFaxListViewController>(manager.get(), Settings::standard()); },
         [](TVXListViewController *v) { return static_cast<TVXFaxListViewController *>(v)->groupPopUpButton(); },
         QStringLiteral("yxp.v30.requests.faxList.getFaxList"), 3},
        {"call list", [&] { return std::make_unique<TVXCallListViewController>(manager.get(), Settings::standard()); },
         [](TVXListViewController *v) { return static_cast<TVXCallListViewController *>(v)->groupPopUpButton(); }, GetCallList,
         4},
    };
    ASSERT_TRUE(loginAndWait().isFulfilled());
    const QVariantList sales = sim->model().groupSettings;
    for (const auto &l : lists) {
        SCOPED_TRACE(l.list);
        sim->model().groupSettings = sales;
        sim->broadcastEvent(groupsChanged, sim->model().groupSettings);
        ASSERT_TRUE(eventRoundTrip());
        auto view = l.make();
        view->setClock([] { return Base.addSecs(3600); });
        QComboBox *popUp = l.popUp(view.get());
        ASSERT_EQ(popUp->count(), 3); // All, Mine, Sales
        // A fetch of the list for that group restriction, finished.
        const auto fetchedFor = [&](const QString &group) {
            return waitUntil([&] {
                const auto requests = sim->requests(l.method);
                return std::any_of(requests.begin(), requests.end(),
                                   [&](const auto &r) { return r.parameters.value(l.groupParameter).toString() == group; }) &&
                       view->getListOperation() && view->getListOperation()->isFinished();
            });
        };
        ASSERT_TRUE(fetchedFor(QString()));

        // The server adds the user to Support.
        sim->model().groupSettings.append(QVariantMap{{YXPGroupSettingKeyID, QStringLiteral("g2")},
                                                      {YXPGroupSettingKeyName, QStringLiteral("Support")},
                                                      {YXPGroupSettingKeyLoggedOn, true},
                                                      {YXPGroupSettingKeyLogonID, QStringLiteral("2001")}});
        sim->broadcastEvent(groupsChanged, sim->model().groupSettings);
        ASSERT_TRUE(waitUntil([&] { return popUp->findData(QStringLiteral("g2")) >= 0; }));
        EXPECT_EQ(popUp->itemText(popUp->findData(QStringLiteral("g2"))), "Support");
        EXPECT_EQ(popUp->currentIndex(), 0);

        // Chosen, it restricts the fetch.
        sim->clearRequests();
        popUp->setCurrentIndex(popUp->findData(QStringLiteral("g2")));
        emit popUp->activated(popUp->currentIndex());
        EXPECT_TRUE(fetchedFor(QStringLiteral("g2")));

        // The server takes the user out of Support again: the list shows all and loads again.
        sim->clearRequests();
        sim->model().groupSettings = sales;
        sim->broadcastEvent(groupsChanged, sim->model().groupSettings);
        ASSERT_TRUE(waitUntil([&] { return popUp->findData(QStringLiteral("g2")) < 0; }));
        EXPECT_EQ(popUp->currentIndex(), 0);
        EXPECT_TRUE(fetchedFor(QString()));
        for (const char *key : {ListsConstants::CallListSelectedGroupKey, ListsConstants::FaxListSelectedGroupKey})
            Settings::standard()->removeObject(QString::fromLatin1(key));
    }
}

// The fax list with a group chosen: the fetch asks for the folder and the group; the server's new, moved and
// deleted faxes change the rows by folder and group; the move-to menu of a row hides the row's own folder and is
// disabled for a sent fax.
TEST_F(ListsServerTest, TheFaxListWithAGroupChosenFollowsTheServersFaxesAndMovesByFolder)
{
    const auto fax = [](const char *id, const QString &folder, const QString &group, int minutesAgo) {
        return QVariantMap{{YXPFaxListEntryKeyID, QString::fromLatin1(id)},
                           {YXPFaxListEntryKeyCallerNumber, QStringLiteral("+4930555%1").arg(minutesAgo)},
                           {YXPFaxListEntryKeyCalledNumber, QStringLiteral("2001")},
                           {YXPFaxListEntryKeyFolder, folder},
                           {YXPFaxListEntryKeyGroupID, group},
                           {YXPFaxListEntryKeyReceptionTime, Base.addSecs(-60 * minutesAgo)},
                           {YXPFaxListEntryKeyIsPartial, false}};
    };
    sim->model().faxList = {fax("sales-new", YXPFaxListFolderNew, "g1", 1), fax("mine-new", YXPFaxListFolderNew, "", 2),
                            fax("sales-private", YXPFaxListFolderPrivate, "g1", 3),
                            fax("sales-sent", YXPFaxListFolderSent, "g1", 4)};
    Settings::standard()->setValue(QString::fromLatin1(ListsConstants::FaxListSelectedGroupKey), QStringLiteral("g1"));
    auto view = std::make_unique<TVXFaxListViewController>(manager.get(), Settings::standard());
    view->setClock([] { return Base.addSecs(3600); });
    view->resize(700, 300);
    view->show();
    const auto shownIDs = [&] {
        QStringList ids;
        for (const TVXListEntryPtr &entry : view->entries())
            ids.append(entry->ID());
        ids.sort();
        return ids;
    };
    ASSERT_TRUE(loginAndWait().isFulfilled());
    ASSERT_TRUE(waitUntil([&] { return view->getListOperation() && view->getListOperation()->isFinished(); }));
    EXPECT_EQ(view->groupRestriction(), "g1");
    const auto fetched = sim->requests(QStringLiteral("yxp.v30.requests.faxList.getFaxList"));
    ASSERT_FALSE(fetched.isEmpty());
    EXPECT_EQ(fetched.last().parameters.value(2).toString(), "NEW");
    EXPECT_EQ(fetched.last().parameters.value(3).toString(), "g1");
    EXPECT_EQ(shownIDs(), QStringList{"sales-new"});

    // The server's faxes while the New folder of Sales is shown: new ones arrive, another client of the user moves
    // and deletes some.
    const auto arrives = [&](const QVariantMap &record) {
        return [this, record] { sim->addListEntry(QStringLiteral("faxList"), record); };
    };
    const auto answered = [](auto request) { EXPECT_TRUE(waitUntil([&] { return !request.isPending(); })); };
    const auto moved = [&](const char *id, const char *folder) {
        return [this, answered, id, folder] {
            answered(XMPPYXPModulePromises(manager->YXPModule())
                         .moveFaxListEntry(QString::fromLatin1(id), QString::fromLatin1(folder)));
        };
    };
    const auto deleted = [&](const char *id) {
        return [this, answered, id] {
            answered(XMPPYXPModulePromises(manager->YXPModule()).deleteFaxListEntry(QString::fromLatin1(id)));
        };
    };
    const struct {
        const char *what;
        std::function<void()> serverDoes;
        QStringList shown;
    } events[] = {
        {"a new fax of Sales", arrives(fax("sales-new-2", "NEW", "g1", 0)), {"sales-new", "sales-new-2"}},
        {"a new fax of no group", arrives(fax("mine-new-2", "NEW", "", 0)), {"sales-new", "sales-new-2"}},
        {"a new fax of another group", arrives(fax("g9-new", "NEW", "g9", 0)), {"sales-new", "sales-new-2"}},
        {"a new private fax of Sales", arrives(fax("sales-private-2", "PRIVATE", "g1", 0)), {"sales-new", "sales-new-2"}},
        {"a private fax of Sales moved to New", moved("sales-private", "NEW"), {"sales-new", "sales-new-2", "sales-private"}},
        {"a fax of no group moved to Old", moved("mine-new", "OLD"), {"sales-new", "sales-new-2", "sales-private"}},
        {"a shown fax deleted", deleted("sales-new-2"), {"sales-new", "sales-private"}},
        {"a fax of another group deleted", deleted("g9-new"), {"sales-new", "sales-private"}},
    };
    for (const auto &e : events) {
        e.serverDoes();
        ASSERT_TRUE(eventRoundTrip()) << e.what;
        EXPECT_EQ(shownIDs(), e.shown) << e.what;
    }

    // The move-to menu of a row (the row's menu opened on it), by the row's folder.
    const auto moveToMenuOf = [&](const QString &id) {
        QMap<QString, std::pair<bool, bool>> items; // folder -> (shown, enabled); a hidden item is disabled too
        int row = -1;
        for (int r = 0; r < view->arrangedModel()->rowCount(); ++r)
            if (view->arrangedModel()->entryAt(r)->ID() == id)
                row = r;
        EXPECT_GE(row, 0) << id.toStdString();
        view->setClickedRow(row);
        view->moveToMenu()->popup(view->mapToGlobal(QPoint(20, 20)));
        for (QAction *item : view->moveToMenu()->actions())
            items.insert(item->data().toString(), {item->isVisible(), item->isEnabled()});
        view->moveToMenu()->hide();
        view->setClickedRow(-1);
        return items;
    };
    using Items = QMap<QString, std::pair<bool, bool>>;
    const struct {
        int segment; // New, Private, Old, Sent
        const char *row;
        Items items;
    } menus[] = {
        {0, "sales-new", Items{{"NEW", {false, false}}, {"PRIVATE", {true, true}}, {"OLD", {true, true}}}},
        {1, "sales-private-2", Items{{"NEW", {true, true}}, {"PRIVATE", {false, false}}, {"OLD", {true, true}}}},
        {3, "sales-sent", Items{{"NEW", {true, false}}, {"PRIVATE", {true, false}}, {"OLD", {true, false}}}},
    };
    for (const auto &m : menus) {
        view->filterSegmentedControl()->setSelectedSegment(m.segment);
        view->reload(view->filterSegmentedControl());
        ASSERT_TRUE(waitUntil([&] { return view->getListOperation() && view->getListOperation()->isFinished(); })) << m.row;
        EXPECT_EQ(view->groupRestriction(), "g1");
        EXPECT_EQ(moveToMenuOf(QString::fromLatin1(m.row)), m.items) << m.row;
    }

    // Moved from the menu of a private fax of Sales to Old: it leaves the Private folder.
    view->filterSegmentedControl()->setSelectedSegment(1);
    view->reload(view->filterSegmentedControl());
    ASSERT_TRUE(waitUntil([&] { return view->getListOperation() && view->getListOperation()->isFinished(); }));
    ASSERT_EQ(shownIDs(), QStringList{"sales-private-2"});
    view->selectRow(0);
    for (QAction *item : view->moveToMenu()->actions())
        if (item->data().toString() == QLatin1String("OLD"))
            item->trigger();
    ASSERT_TRUE(waitUntil([&] { return view->entries().isEmpty(); }));
}

// The server keeps a redirect of each trigger for every line of the user (its own number and its group's): each of
// the window's three tabs lists every line, and switching one on there stores that one alone.
TEST_F(ListsServerTest, EveryLineHasARedirectUnderEachTrigger)
{
    QStringList lines{sim->model().ownNumber()};
    for (const QVariant &group : std::as_const(sim->model().groupSettings))
        for (const QVariant &number : group.toMap().value(YXPGroupSettingKeyPhoneNumbers).toList())
            lines.append(number.toMap().value(YXPPhoneNumberKeyNumber).toString());
    ASSERT_GE(lines.size(), 2);
    TVXRedirectSettingsController controller(manager.get());
    TVXRedirectViewController view(&controller, manager.get());
    view.resize(700, 200);
    view.show();
    ASSERT_TRUE(loginAndWait().isFulfilled());
    ASSERT_TRUE(waitUntil([&] { return view.isEnabledForConnection() && !controller.redirectSettings().isEmpty(); }));

    const QString triggers[] = {YXPRedirectSettingTypeAlways, YXPRedirectSettingTypeBusy, YXPRedirectSettingTypeTimeout};
    TVXSegmentedControl *tabs = view.filterControl();
    for (int tab = 0; tab < 3; ++tab) {
        SCOPED_TRACE(triggers[tab].toStdString());
        QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->segmentFrame(tab).center().toPoint());
        ASSERT_EQ(tabs->selectedSegment(), tab);
        QStringList shown;
        for (int row = 0; row < view.model()->rowCount(); ++row) {
            EXPECT_EQ(view.model()->settingAt(row).value(YXPRedirectSettingKeyType).toString(), triggers[tab]);
            shown.append(view.model()->settingAt(row).value(YXPRedirectSettingKeyCalledNumber).toString());
        }
        EXPECT_EQ(shown, lines);
    }

    // On the Always tab, the group's line switched on: stored for that line; the user's own stays off.
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, tabs->segmentFrame(0).center().toPoint());
    TVXTableView *table = view.tableView();
    const QRect check = table->visualRect(view.model()->index(1, int(TVXRedirectSettingsModel::Column::Enabled)));
    sim->clearRequests();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, check.center());
    ASSERT_TRUE(waitUntil([&] { return sim->requests(SetRedirect).size() == 1; }));
    const auto enabledOn = [&](const QString &line) {
        for (const QVariant &setting : std::as_const(sim->model().redirectSettings)) {
            const QVariantMap map = setting.toMap();
            if (map.value(YXPRedirectSettingKeyType) == YXPRedirectSettingTypeAlways &&
                map.value(YXPRedirectSettingKeyCalledNumber) == line)
                return map.value(YXPRedirectSettingKeyEnabled).toBool();
        }
        return false;
    };
    EXPECT_TRUE(waitUntil([&] { return enabledOn(lines.at(1)); }));
    EXPECT_FALSE(enabledOn(lines.at(0)));
    EXPECT_EQ(sim->model().redirectSettings.size(), 3 * lines.size());
}

TEST_F(ListsServerTest, RedirectsSaveRowByRowAndRefuseANumberRedirectWithoutNumber)
{
    // The user's own line redirects always to a number, none given yet.
    QVariantMap always = sim->model().redirectSettings.first().toMap();
    ASSERT_EQ(always.value(YXPRedirectSettingKeyType), YXPRedirectSettingTypeAlways);
    always.insert(YXPRedirectSettingKeyDestinationType, YXPRedirectSettingDestinationTypePhoneNumber);
    sim->model().redirectSettings.first() = always;
    const int lines = lineCount(sim->model().redirectSettings);
    TVXRedirectSettingsController controller(manager.get());
    TVXRedirectViewController view(&controller, manager.get());
    QStringList alerts;
    view.model()->missingTargetNumber = [&](const QString &, const QString &informative) { alerts.append(informative); };
    ASSERT_TRUE(loginAndWait().isFulfilled());
    ASSERT_TRUE(waitUntil([&] { return controller.redirectSettings().size() == sim->model().redirectSettings.size(); }));
    EXPECT_TRUE(view.isEnabledForConnection());
    ASSERT_EQ(view.model()->rowCount(), lines);
    EXPECT_FALSE(view.isTimeoutColumnShown());

    const auto column = [&](TVXRedirectSettingsModel::Column c) { return view.model()->index(0, int(c)); };
    // On, to a number, without a number: refused, told, nothing sent.
    sim->clearRequests();
    EXPECT_TRUE(view.model()->setData(column(TVXRedirectSettingsModel::Column::Enabled), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(alerts, QStringList{"Please enter target number for redirection of incoming line 2001."});
    EXPECT_EQ(view.model()->data(column(TVXRedirectSettingsModel::Column::Enabled), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // Digits only, an empty number refused.
    EXPECT_FALSE(view.model()->setData(column(TVXRedirectSettingsModel::Column::Target), QStringLiteral(" -()")));
    EXPECT_TRUE(view.model()->setData(column(TVXRedirectSettingsModel::Column::Target), QStringLiteral("+49 (30) 123-4")));
    ASSERT_TRUE(waitUntil([&] { return sim->requests(SetRedirect).size() == 1; }));
    QVariantMap sent = sim->requests(SetRedirect).last().parameters.value(0).toMap();
    EXPECT_EQ(sent.value(YXPRedirectSettingKeyLastDestinationNumber).toString(), "49301234");
    EXPECT_EQ(sent.value(YXPRedirectSettingKeyDestination).toString(), "49301234");
    // The server's event replaces the list; switched on now, sent with the number as destination.
    ASSERT_TRUE(waitUntil([&] {
        return view.model()->rowCount() == lines &&
               view.model()->settingAt(0).value(YXPRedirectSettingKeyLastDestinationNumber) == "49301234";
    }));
    EXPECT_TRUE(view.model()->setData(column(TVXRedirectSettingsModel::Column::Enabled), Qt::Checked, Qt::CheckStateRole));
    ASSERT_TRUE(waitUntil([&] { return sim->requests(SetRedirect).size() == 2; }));
    EXPECT_TRUE(sim->requests(SetRedirect).last().parameters.value(0).toMap().value(YXPRedirectSettingKeyEnabled).toBool());

    // The time-out column only for time-out redirects, once.
    view.filter(2);
    view.filter(2);
    EXPECT_TRUE(view.isTimeoutColumnShown());
    // The time-out in whole seconds, sent as the number it came as; what is no number of seconds is refused.
    ASSERT_EQ(view.model()->rowCount(), lines);
    const QModelIndex seconds = view.model()->index(0, int(TVXRedirectSettingsModel::Column::Timeout));
    EXPECT_EQ(seconds.data(Qt::EditRole).toInt(), 20);
    const int saves = int(sim->requests(SetRedirect).size());
    EXPECT_FALSE(view.model()->setData(seconds, QStringLiteral("soon")));
    EXPECT_FALSE(view.model()->setData(seconds, 0));
    EXPECT_TRUE(view.model()->setData(seconds, 30));
    ASSERT_TRUE(waitUntil([&] { return int(sim->requests(SetRedirect).size()) == saves + 1; }));
    const QVariant timeoutSent =
        sim->requests(SetRedirect).last().parameters.value(0).toMap().value(YXPRedirectSettingKeyTimeout);
    EXPECT_EQ(timeoutSent.userType(), int(QMetaType::Int));
    EXPECT_EQ(timeoutSent.toInt(), 30);
    view.filter(1);
    EXPECT_FALSE(view.isTimeoutColumnShown());
    ASSERT_EQ(view.model()->rowCount(), lines);
    // A voicemail redirect goes with its mailbox as destination.
    EXPECT_TRUE(view.model()->setData(view.model()->index(0, int(TVXRedirectSettingsModel::Column::Enabled)), Qt::Checked,
                                      Qt::CheckStateRole));
    ASSERT_TRUE(waitUntil([&] { return int(sim->requests(SetRedirect).size()) == saves + 2; }));
    EXPECT_EQ(sim->requests(SetRedirect).last().parameters.value(0).toMap().value(YXPRedirectSettingKeyDestination), "mb1");

    // A failed save reloads from the server.
    sim->injectFault(SetRedirect, QStringLiteral("refused"), 1);
    const int loads = int(sim->requests(QStringLiteral("yxp.v30.requests.redirect.getRedirectSettings")).size());
    view.model()->setData(view.model()->index(0, int(TVXRedirectSettingsModel::Column::Enabled)), Qt::Unchecked,
                          Qt::CheckStateRole);
    ASSERT_TRUE(waitUntil(
        [&] { return int(sim->requests(QStringLiteral("yxp.v30.requests.redirect.getRedirectSettings")).size()) == loads + 1; }));
}

// The table's columns as shown, left to right: the headers of the sections not hidden.
static QStringList shownColumns(TVXRedirectViewController &view)
{
    QHeaderView *header = view.tableView()->horizontalHeader();
    QStringList shown;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical))
            shown.append(view.model()->headerData(logical, Qt::Horizontal).toString());
    }
    return shown;
}

// The time-out column shows third, after the incoming line, for time-out redirects only. While the connection is
// gone the redirects stay shown but cannot be edited; when it is back they are loaded again and can be.
TEST_F(ListsServerTest, TheTimeoutColumnIsThirdAndRedirectsWaitDisabledForTheConnection)
{
    const int lines = lineCount(sim->model().redirectSettings);
    TVXRedirectSettingsController controller(manager.get());
    TVXRedirectViewController view(&controller, manager.get());
    view.resize(700, 200);
    ASSERT_TRUE(loginAndWait().isFulfilled());
    ASSERT_TRUE(waitUntil([&] { return controller.redirectSettings().size() == sim->model().redirectSettings.size(); }));

    view.filter(2);
    EXPECT_EQ(shownColumns(view).mid(0, 3), (QStringList{"On", "Incoming Line", "Time-out"}));
    for (const int segment : {0, 1}) {
        view.filter(segment);
        EXPECT_FALSE(shownColumns(view).contains(QStringLiteral("Time-out"))) << segment;
    }
    view.filter(2);
    EXPECT_EQ(shownColumns(view).indexOf(QStringLiteral("Time-out")), 2);
    ASSERT_EQ(view.model()->rowCount(), lines);
    const QModelIndex on = view.model()->index(0, int(TVXRedirectSettingsModel::Column::Enabled));
    const QModelIndex seconds = view.model()->index(0, int(TVXRedirectSettingsModel::Column::Timeout));
    EXPECT_TRUE(on.flags() & Qt::ItemIsEnabled);

    // Disconnected: the row stays, disabled; an edit is refused and nothing is sent.
    const QString load = QStringLiteral("yxp.v30.requests.redirect.getRedirectSettings");
    manager->logout();
    ASSERT_TRUE(waitUntil([&] { return !view.isEnabledForConnection(); }));
    EXPECT_FALSE(view.filterControl()->isEnabled());
    ASSERT_EQ(view.model()->rowCount(), lines);
    EXPECT_EQ(seconds.data(Qt::EditRole).toInt(), 20);
    EXPECT_FALSE(on.flags() & Qt::ItemIsEnabled);
    EXPECT_FALSE(seconds.flags() & Qt::ItemIsEditable);
    sim->clearRequests();
    EXPECT_FALSE(view.model()->setData(on, Qt::Checked, Qt::CheckStateRole));
    EXPECT_FALSE(view.model()->setData(seconds, 45));
    EXPECT_TRUE(TestSupport::drainMainQueue());
    EXPECT_TRUE(sim->requests(SetRedirect).isEmpty());

    // Meanwhile the redirect changed on the server: back online, it is loaded again and can be edited.
    for (QVariant &setting : sim->model().redirectSettings) {
        QVariantMap changed = setting.toMap();
        if (changed.value(YXPRedirectSettingKeyType) == YXPRedirectSettingTypeTimeout &&
            changed.value(YXPRedirectSettingKeyCalledNumber) == sim->model().ownNumber()) {
            changed.insert(YXPRedirectSettingKeyTimeout, 45);
            setting = changed;
        }
    }
    ASSERT_TRUE(loginAndWait().isFulfilled());
    ASSERT_TRUE(waitUntil([&] { return view.isEnabledForConnection(); }));
    ASSERT_TRUE(waitUntil([&] {
        return view.model()->rowCount() == lines &&
               view.model()->index(0, int(TVXRedirectSettingsModel::Column::Timeout)).data(Qt::EditRole).toInt() == 45;
    }));
    EXPECT_EQ(sim->requests(load).size(), 1);
    EXPECT_TRUE(view.filterControl()->isEnabled());
    EXPECT_TRUE(view.model()->index(0, int(TVXRedirectSettingsModel::Column::Enabled)).flags() & Qt::ItemIsEnabled);
    EXPECT_EQ(shownColumns(view).indexOf(QStringLiteral("Time-out")), 2);
}

// The server names a party alike in all its lists: a sender the call list names is named so in the voicemail and
// fax lists too.
TEST_F(ListsServerTest, VoicemailAndFaxSendersAreNamedAsTheCallListNamesThem)
{
    auto calls = std::make_unique<TVXCallListViewController>(manager.get(), Settings::standard());
    auto faxes = std::make_unique<TVXFaxListViewController>(manager.get(), Settings::standard());
    auto voicemails = std::make_unique<TVXVoicemailListViewController>(manager.get(), Settings::standard());
    for (TVXListViewController *view :
         {static_cast<TVXListViewController *>(calls.get()), static_cast<TVXListViewController *>(faxes.get()),
          static_cast<TVXListViewController *>(voicemails.get())})
        view->setClock([] { return Base.addSecs(3600); });
    ASSERT_TRUE(loginAndWait().isFulfilled());
    ASSERT_TRUE(waitUntil(
        [&] { return calls->entries().size() == 2 && faxes->entries().size() == 1 && voicemails->entries().size() == 1; }));
    const auto shownName = [](TVXListViewController &view) {
        QMap<QString, QString> names; // remote number -> the row's name
        for (const TVXListEntryPtr &entry : view.entries())
            names.insert(entry->remoteNumber(), TVXListModel::text(*entry, TVXListModel::Column::Name));
        return names;
    };
    const QMap<QString, QString> called = shownName(*calls);
    const QString number = QStringLiteral("+4930987654");
    ASSERT_EQ(called.value(number), QStringLiteral("Jordan Lee"));
    EXPECT_EQ(shownName(*voicemails).value(number), called.value(number));
    EXPECT_EQ(shownName(*faxes).value(number), called.value(number));
}

TEST_F(ListsServerTest, MobrixPhonesDeleteTogetherAndOneFailureIsOneSheet)
{
    QVariantMap second = sim->model().fmcPhones.first().toMap();
    second.insert(YXPFMCPhoneKeyFMCID, QStringLiteral("fmc2"));
    second.insert(YXPFMCPhoneKeyNumber, QStringLiteral("+491709999"));
    sim->model().fmcPhones.append(second);
    TVXFMCViewController view(manager.get());
    int sheets = 0;
    QObject::connect(&view, &TVXFMCViewController::errorPresented, [&] { ++sheets; });
    ASSERT_TRUE(loginAndWait().isFulfilled());
    ASSERT_TRUE(waitUntil([&] { return view.FMCPhones().size() == 2; }));
    sim->injectFault(DeleteFMC, QStringLiteral("refused"), 1);
    view.deleteFMCPhones(view.FMCPhones());
    ASSERT_TRUE(waitUntil([&] { return sheets == 1 && sim->requests(DeleteFMC).size() == 2; }));
    EXPECT_EQ(sim->requests(DeleteFMC).at(0).parameters.value(0).toString(), "fmc1");
    ASSERT_TRUE(waitUntil([&] { return view.FMCPhones().size() == 1; }));
    EXPECT_TRUE(TestSupport::drainMainQueue());
    EXPECT_EQ(sheets, 1);

    // The editor edits a copy: a refused save keeps the list as the server has it and the editor open.
    view.add();
    ASSERT_TRUE(view.editViewController());
    TVXEditFMCPhoneViewController *editor = view.editViewController();
    EXPECT_EQ(editor->delayField()->text(), "0");
    ASSERT_EQ(editor->scheduleModel()->rowCount(), 1);
    editor->apply();
    ASSERT_TRUE(editor->lastError());
    EXPECT_EQ(editor->lastError()->localizedRecoverySuggestion(), "Please enter a number.");
    editor->numberField()->setText(QStringLiteral("+49170555"));
    // The schedule's times are picked as times and kept as "HH:mm".
    const QModelIndex from = editor->scheduleModel()->index(0, TVXFMCScheduleModel::TimeBeginColumn);
    auto *delegate = editor->scheduleTable()->itemDelegate();
    std::unique_ptr<QWidget> picker(delegate->createEditor(editor->scheduleTable()->viewport(), QStyleOptionViewItem(), from));
    auto *time = qobject_cast<QTimeEdit *>(picker.get());
    ASSERT_TRUE(time);
    delegate->setEditorData(time, from);
    EXPECT_EQ(time->time(), QTime(0, 0));
    time->setTime(QTime(7, 5));
    delegate->setModelData(time, editor->scheduleModel(), from);
    EXPECT_EQ(from.data().toString(), "07:05");
    sim->injectFault(QStringLiteral("yxp.v30.requests.fmcPhone.saveFmcPhone"), QStringLiteral("full"), 1);
    int editorSheets = 0;
    QObject::connect(editor, &TVXEditFMCPhoneViewController::errorPresented, [&] { ++editorSheets; });
    editor->apply();
    ASSERT_TRUE(waitUntil([&] { return editorSheets == 1; }));
    EXPECT_NE(editor->lastError()->domain(), TVXFMCPhoneValidator::Domain);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(view.FMCPhones().size(), 1);
    editor->apply();
    ASSERT_TRUE(waitUntil([&] { return !editor->isVisible() && view.FMCPhones().size() == 2; }));
}

// The phone editor is a sheet of the Mobrix window: frameless, hanging from its title bar, centred, inside the window
// (which grows for it when it is too short).
TEST_F(ListsServerTest, TheMobrixEditorHangsFromTheWindowsTitleBar)
{
    auto *view = new TVXFMCViewController(manager.get());
    TVXListWindowController window(view);
    window.resize(620, 220);
    window.show();
    ASSERT_TRUE(loginAndWait().isFulfilled());
    ASSERT_TRUE(waitUntil([&] { return view->FMCPhones().size() == 1; }));
    QTest::mouseClick(view->addButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return view->editViewController() && view->editViewController()->isVisible(); }));
    TVXEditFMCPhoneViewController *editor = view->editViewController();
    const auto hangsFromTheTitleBar = [&] {
        const QRect frame = editor->frameGeometry();
        return (editor->windowFlags() & Qt::FramelessWindowHint) && frame.top() == window.sheetRect(frame).top() &&
               std::abs(frame.center().x() - window.frameGeometry().center().x()) <= 1 && window.frameGeometry().contains(frame);
    };
    EXPECT_TRUE(waitUntil(hangsFromTheTitleBar))
        << "editor at " << editor->frameGeometry().y() << " in a window at " << window.frameGeometry().y() << ", frameless "
        << bool(editor->windowFlags() & Qt::FramelessWindowHint);
    editor->reject();
}

// The delay is whole seconds: the editor's field takes digits only as the user types, and the server refuses any
// other delay a client sends; a new phone gets an identifier of its own from the server.
TEST_F(ListsServerTest, MobrixDelayIsDigitsOnlyAndTheServerRefusesAnyOther)
{
    TVXFMCViewController view(manager.get());
    view.show();
    ASSERT_TRUE(loginAndWait().isFulfilled());
    ASSERT_TRUE(waitUntil([&] { return view.FMCPhones().size() == 1; }));
    EXPECT_EQ(view.FMCPhones().first().toMap().value(YXPFMCPhoneKeyDelay), QStringLiteral("5"));

    view.add();
    TVXEditFMCPhoneViewController *editor = view.editViewController();
    ASSERT_TRUE(editor && editor->isVisible());
    QTest::keyClicks(editor->numberField(), QStringLiteral("+49170555"));
    editor->delayField()->selectAll();
    QTest::keyClicks(editor->delayField(), QStringLiteral("abc1 2s"));
    EXPECT_EQ(editor->delayField()->text(), QStringLiteral("12"));
    int editorSheets = 0;
    QObject::connect(editor, &TVXEditFMCPhoneViewController::errorPresented, [&] { ++editorSheets; });
    editor->apply();
    ASSERT_TRUE(waitUntil([&] { return !editor->isVisible() && view.FMCPhones().size() == 2; }));
    EXPECT_EQ(editorSheets, 0);

    // What a server refuses: a delay that is no number of seconds. Phones saved without an identifier are new ones.
    const XMPPYXPModulePromises promises(manager->YXPModule());
    QVariantMap fresh{{YXPFMCPhoneKeyNumber, QStringLiteral("+49170777")},
                      {YXPFMCPhoneKeySchedules, QVariantList{TVXFMCDefaultScheduleEntry()}}};
    for (const QString &delay : {QStringLiteral("abc"), QStringLiteral(""), QStringLiteral("-5"), QStringLiteral("1.5")}) {
        QVariantMap phone = fresh;
        phone.insert(YXPFMCPhoneKeyDelay, delay);
        Promise<void> saved = promises.saveFMCPhone(phone);
        ASSERT_TRUE(waitUntil([&] { return !saved.isPending(); }));
        ASSERT_TRUE(saved.isRejected()) << delay.toStdString();
        EXPECT_TRUE(saved.error()->description().contains(QStringLiteral("delay"))) << saved.error()->description().toStdString();
    }
    EXPECT_EQ(sim->model().fmcPhones.size(), 2);
    fresh.insert(YXPFMCPhoneKeyDelay, QStringLiteral("20"));
    Promise<void> saved = promises.saveFMCPhone(fresh);
    ASSERT_TRUE(waitUntil([&] { return saved.isFulfilled() && view.FMCPhones().size() == 3; }));
    QSet<QString> ids;
    for (const QVariant &phone : view.FMCPhones())
        ids.insert(phone.toMap().value(YXPFMCPhoneKeyFMCID).toString());
    EXPECT_EQ(ids.size(), 3);
    EXPECT_FALSE(ids.contains(QString()));
}

TEST(FMCPhoneValidatorTest, FirstFailingRule)
{
    const QVariantMap good = TVXFMCDefaultScheduleEntry();
    auto entry = [&](const QVariantMap &changes) {
        QVariantMap e = good;
        for (auto it = changes.begin(); it != changes.end(); ++it)
            e.insert(it.key(), it.value());
        return e;
    };
    QVariantMap noDays = good;
    for (const char *day : {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"})
        noDays.insert(QString::fromLatin1(day), false);
    const struct {
        QVariant phone;
        int code; // 0: valid
        QString suggestion;
    } cases[] = {
        {QVariantMap{{"number", "  \n"}, {"schedules", QVariantList{good}}}, 1, "Please enter a number."},
        {QVariantMap{{"schedules", QVariantList{good}}}, 1, "Please enter a number."},
        {QVariantMap{{"number", "+4917"}, {"schedules", QVariantList{}}}, 2, ""},
        {QVariantMap{{"number", "+4917"}}, 2, ""},
        {QVariantMap{{"number", "+4917"}, {"schedules", QVariantList{noDays}}}, 3,
         "Please select at least one day of the week for each entry."},
        {QVariantMap{{"number", "+4917"}, {"schedules", QVariantList{entry({{"timeBegin", " "}})}}}, 4, ""},
        {QVariantMap{{"number", "+4917"}, {"schedules", QVariantList{entry({{"timeEnd", QVariant()}})}}}, 5, ""},
        {QVariantMap{{"number", "+4917"}, {"schedules", QVariantList{entry({{"timeBegin", "00:00"}, {"timeEnd", "00:00"}})}}}, 6,
         "The \u201cFrom\u201d value must be less than the \u201cTo\u201d value."},
        {QVariantMap{{"number", "+4917"}, {"schedules", QVariantList{entry({{"timeBegin", "noon"}})}}}, 6, ""},
        {QVariantMap{{"number", "+4917"},
                     {"schedules", QVariantList{good, entry({{"timeEnd", "07:00"}, {"timeBegin", "08:00"}})}}},
         6, ""},
        {QVariantMap{{"number", "+4917"}, {"schedules", QVariantList{good}}}, 0, ""},
        {QVariantMap{{"number", "+4917"}, {"delay", "abc"}, {"schedules", QVariantList{good}}}, 7,
         "Please enter the delay in whole seconds."},
        {QVariantMap{{"number", "+4917"}, {"delay", ""}, {"schedules", QVariantList{good}}}, 7, ""},
        {QVariantMap{{"number", "+4917"}, {"delay", "3 s"}, {"schedules", QVariantList{good}}}, 7, ""},
        {QVariantMap{{"number", "+4917"}, {"delay", "15"}, {"schedules", QVariantList{good}}}, 0, ""},
        {QVariantMap{{"number", "+4917"}, {"delay", 5}, {"schedules", QVariantList{good}}}, 0, ""},
    };
    for (const auto &c : cases) {
        std::optional<Error> error;
        const bool valid = TVXFMCPhoneValidator::validateFMCPhone(c.phone, &error);
        EXPECT_EQ(valid, c.code == 0) << c.code;
        if (c.code == 0)
            continue;
        ASSERT_TRUE(error) << c.code;
        EXPECT_EQ(error->domain(), "com.tolvanex.Tolvanex-Client.FMCPhoneValidator");
        EXPECT_EQ(error->code(), c.code);
        EXPECT_EQ(error->localizedDescription(), c.code <= 2 || c.code == 7 ? "The Mobrix configuration could not be saved."
                                                                            : "The defined schedule is invalid.");
        if (!c.suggestion.isEmpty()) {
            EXPECT_EQ(error->localizedRecoverySuggestion(), c.suggestion);
        }
    }
    std::optional<Error> none;
    EXPECT_FALSE(TVXFMCPhoneValidator::validateFMCPhone(QVariant(), &none));
    EXPECT_FALSE(none);
}
