// The script commands against the loopback server and the simulator: each command's argument table, what reaches
// the server, the fallback results of failed requests, and sending a fax answered by its final state.
#include "ConnectionTestFixture.h"
#include "LoggedLines.h"
#include "TVXGetCallStateCommand.h"
#include "TVXNumberNormaliser.h"
#include "TVXScriptCommands.h"
#include "TestSupport.h"
#include "YXPConstants.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Simulator requests are looked up by full method name: P + "call.hangupCall" gives
// "yxp.v30.requests.call.hangupCall". The events in this file start with yxp.v30.events and are
// written out.
const QString P = QStringLiteral("yxp.v30.requests.");

// The answer of one command: the error number at once, or what resume gave (once).
struct Outcome {
    // 0 means the command took its arguments and answers later through the callback; a negative
    // number means it refused them at once.
    int error = 0;
    // A count and not a flag, so that a second answer to the same command shows up as 2.
    int resumes = 0;
    // An invalid value can be a real answer, as after a logout, so read resumes first to tell it
    // from no answer yet.
    QVariant result;
};

// Runs a command and keeps its outcome. The tests set up the simulator, call run, and then compare
// both the outcome and the requests the simulator recorded.
class ScriptCommandsTest : public ConnectionTest {
protected:
    // Returns a copy taken when waiting ends. An answer that arrives later changes only the shared
    // outcome in m_outcomes, so a test for a second answer has to look there and not at the
    // returned copy.
    Outcome run(TVXScriptCommand &command, const QVariant &direct, const QVariantMap &arguments = {}, bool wait = true)
    {
        // Shared with the callback, which may be called after run has returned: with wait false,
        // or when the wait runs out. A reference to a local outcome would dangle then.
        auto outcome = std::make_shared<Outcome>();
        outcome->error = command.performDefaultImplementation(direct, arguments, [outcome](const QVariant &result) {
            ++outcome->resumes;
            outcome->result = result;
        });
        // A refused command is not waited for: the argument table expects no callback from one, so
        // the wait would only run into its limit.
        if (outcome->error == 0 && wait) {
            // EXPECT and not ASSERT: gtest's fatal assertions return without a value, and this
            // function returns an Outcome.
            EXPECT_TRUE(TestSupport::waitUntil([&] { return outcome->resumes > 0; }, 30000));
        }
        // Appended in the order of the calls, refused commands included, so last() is the latest
        // run and the last n entries are the latest n runs.
        m_outcomes.append(outcome);
        return *outcome;
    }
    // Writes a small PDF; arguments become a script's send-fax arguments for it, to an outside number.
    void makeFax(QVariantMap &arguments)
    {
        // The same path on each call, so a second call within a test overwrites the file instead
        // of adding one.
        const QString pdf = m_faxFolder.filePath(QStringLiteral("fax.pdf"));
        QFile file(pdf);
        // ASSERT needs a void function, hence the reference parameter for the result. A failure
        // leaves only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop
        // as well.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n1 0 obj << >> endobj\n%%EOF\n");
        file.close();
        arguments = {{QStringLiteral("faxNumber"), QStringLiteral("0301234567")},
                     {QStringLiteral("faxFile"), QUrl::fromLocalFile(pdf).toString()}};
    }
    // Holds the same objects the callbacks write to, so an answer that comes after run has
    // returned can still be seen.
    QList<std::shared_ptr<Outcome>> m_outcomes;

private:
    // QTemporaryDir deletes its folder when destroyed. As a member it keeps the PDF in place until
    // the fixture goes, also for faxes that are started and not waited for.
    QTemporaryDir m_faxFolder;
};

} // namespace

// Runs one table of bad arguments through four commands, then proves from the simulator's list
// that none of them led to a call or fax request.
TEST_F(ScriptCommandsTest, ArgumentsAreCheckedBeforeAnyRequest)
{
    // With a session up, a command that let a bad argument through could really send its request,
    // and the check at the end would find it.
    ASSERT_TRUE(loginAndWait().isFulfilled());
    TVXPlaceCallCommand place(manager.get());
    TVXHangupCallCommand hangup(manager.get());
    TVXGetFaxStateCommand faxState(manager.get());
    TVXSendFaxCommand sendFax(manager.get());
    QTemporaryDir dir;
    // This file exists and can be read, so its row is refused for what the file is; the missing
    // file has a row of its own.
    const QString text = dir.filePath(QStringLiteral("note.txt"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("just text\n");
    file.close();
    const QString pdf = dir.filePath(QStringLiteral("fax.pdf"));
    QFile pdfFile(pdf);
    ASSERT_TRUE(pdfFile.open(QIODevice::WriteOnly));
    // Starts with the PDF header, so that in the rows about the number or the time-out the file is
    // not the reason for the refusal.
    pdfFile.write("%PDF-1.4\n%%EOF\n");
    pdfFile.close();

    struct Row {
        const char *name;
        TVXScriptCommand *command;
        QVariant direct;
        QVariantMap arguments;
        // In this table -1700 stands for a value that is missing or of the wrong type, -1703 for
        // one of the right type that cannot be used. A time-out of "60" as text gives -1700, the
        // number 0 or -5 gives -1703.
        int error;
    };
    const QString faxNumber = QStringLiteral("faxNumber");
    const QString faxFile = QStringLiteral("faxFile");
    // The rows point to the command objects above, so a command is used again by its later rows; a
    // refusal must leave nothing behind in it.
    const Row rows[] = {
        {"place: number not text", &place, 42, {}, -1700},
        {"place: no number", &place, QVariant(), {}, -1700},
        {"place: list", &place, QStringList{QStringLiteral("2002")}, {}, -1700},
        {"place: only blanks", &place, QStringLiteral("   "), {}, -1703},
        {"hangup: number", &hangup, 42, {}, -1700},
        {"hangup: empty", &hangup, QString(), {}, -1703},
        {"fax state: number", &faxState, 7, {}, -1700},
        {"fax state: empty", &faxState, QString(), {}, -1703},
        {"send fax: no number", &sendFax, {}, {{faxFile, pdf}}, -1700},
        {"send fax: number not text", &sendFax, {}, {{faxNumber, 2002}, {faxFile, pdf}}, -1700},
        {"send fax: no file", &sendFax, {}, {{faxNumber, QStringLiteral("2002")}}, -1700},
        {"send fax: file not text", &sendFax, {}, {{faxNumber, QStringLiteral("2002")}, {faxFile, 3}}, -1700},
        {"send fax: text file", &sendFax, {}, {{faxNumber, QStringLiteral("2002")}, {faxFile, text}}, -1703},
        {"send fax: missing file",
         &sendFax,
         {},
         {{faxNumber, QStringLiteral("2002")}, {faxFile, pdf + QStringLiteral("x")}},
         -1703},
        {"send fax: relative path",
         &sendFax,
         {},
         {{faxNumber, QStringLiteral("2002")}, {faxFile, QStringLiteral("fax.pdf")}},
         -1703},
        {"send fax: remote URL",
         &sendFax,
         {},
         {{faxNumber, QStringLiteral("2002")}, {faxFile, QStringLiteral("http://h/fax.pdf")}},
         -1703},
        {"send fax: no dial string", &sendFax, {}, {{faxNumber, QStringLiteral("  ")}, {faxFile, pdf}}, -1703},
        {"send fax: time-out as text",
         &sendFax,
         {},
         {{faxNumber, QStringLiteral("2002")}, {faxFile, pdf}, {QStringLiteral("timeout"), QStringLiteral("60")}},
         -1700},
        {"send fax: no time-out",
         &sendFax,
         {},
         {{faxNumber, QStringLiteral("2002")}, {faxFile, pdf}, {QStringLiteral("timeout"), 0}},
         -1703},
        {"send fax: time-out past",
         &sendFax,
         {},
         {{faxNumber, QStringLiteral("2002")}, {faxFile, pdf}, {QStringLiteral("timeout"), -5}},
         -1703},
    };
    // Drops what the login asked for, so the list read below starts with the first row.
    sim->clearRequests();
    for (const Row &row : rows) {
        const Outcome outcome = run(*row.command, row.direct, row.arguments);
        EXPECT_EQ(outcome.error, row.error) << row.name;
        // A command that returned an error number must not call back too, or the script would be
        // answered twice.
        EXPECT_EQ(outcome.resumes, 0) << row.name;
    }
    // Comes before the list is read, so that a request still on its way has had time to reach the
    // simulator.
    ASSERT_TRUE(eventRoundTrip());
    // Only methods with "call." or "fax." in their name count; the session may have other requests
    // of its own running.
    for (const auto &request : sim->requests())
        EXPECT_TRUE(!request.method.contains(QLatin1String("call.")) && !request.method.contains(QLatin1String("fax.")))
            << request.method.toStdString();
    // A refused fax must not stay registered as waiting, since no event would ever come to release
    // it.
    EXPECT_EQ(sendFax.waitingCount(), 0);
}

// Follows one call from placing to hanging up, using the ID the server gave, then makes each
// request fail in two ways and compares fallback result and log level.
TEST_F(ScriptCommandsTest, CommandsForwardTheirRequestAndAnswerWithTheResult)
{
    makeManager();
    // Not logged in: no normaliser, the number only trimmed at both ends.
    EXPECT_EQ(TVXScriptCommand::dialString(manager.get(), QStringLiteral("  030 1234 \n")), QStringLiteral("030 1234"));
    ASSERT_TRUE(loginAndWait().isFulfilled());
    // From here on there is a normaliser, which the check before the login had to do without.
    ASSERT_TRUE(manager->numberNormaliser());

    TVXPlaceCallCommand place(manager.get());
    const Outcome placed = run(place, QStringLiteral("2002"), {{QStringLiteral("phoneID"), 17}});
    ASSERT_EQ(placed.error, 0);
    // The answer to placing a call is the ID of the new call; the call list and the hang-up below
    // both use it.
    const QString callID = placed.result.toString();
    EXPECT_FALSE(callID.isEmpty());
    auto requests = sim->requests(P + QStringLiteral("call.placeCallWithPhone"));
    // Checked with ASSERT because first() must not be called on an empty list.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().parameters.value(1).toString(), QString()); // a phone ID that is no text is left out

    const Outcome onPhone = run(place, QStringLiteral("2003"), {{QStringLiteral("phoneID"), sim->model().primaryPhoneID}});
    EXPECT_FALSE(onPhone.result.toString().isEmpty());
    requests = sim->requests(P + QStringLiteral("call.placeCallWithPhone"));
    // The simulator's list keeps growing: the call without a phone is still in it, so the second
    // call makes two and is the last entry.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.last().parameters.value(1).toString(), sim->model().primaryPhoneID);

    TVXGetCallIDsCommand callIDs(manager.get());
    // This command takes no argument; a text given all the same is no reason to refuse it.
    const Outcome ids = run(callIDs, QStringLiteral("ignored"));
    EXPECT_TRUE(ids.result.toStringList().contains(callID));

    TVXHangupCallCommand hangup(manager.get());
    EXPECT_EQ(run(hangup, callID).result, QVariant(true));
    const auto hangups = sim->requests(P + QStringLiteral("call.hangupCall"));
    // Read before the unknown call is hung up below, which is why exactly one request is expected.
    ASSERT_EQ(hangups.size(), 1);
    EXPECT_EQ(hangups.first().parameters.value(0).toString(), callID);
    EXPECT_NE(sim->callState(callID), QString(YXPCallStateOutgoing));
    // Hanging up a call the server does not know is answered with false, so the script can tell it
    // from a call that was ended.
    EXPECT_EQ(run(hangup, QStringLiteral("no-such-call")).result, QVariant(false));

    TVXGetPhoneIDsCommand phoneIDs(manager.get());
    EXPECT_TRUE(run(phoneIDs, {}).result.toStringList().contains(sim->model().primaryPhoneID));

    TVXGetFaxStateCommand faxState(manager.get());
    const QVariantMap fax = run(faxState, QStringLiteral("fax-7")).result.toMap();
    EXPECT_EQ(fax.value(QString(YXPFaxKeyID)), QVariant(QStringLiteral("fax-7")));
    EXPECT_FALSE(fax.value(QString(YXPFaxKeyState)).toString().isEmpty());

    // Failed requests: the fallback results, never an error number. The server's fault (its answer to what the
    // script asked) is logged at info level, an error stanza at error level.
    TestSupport::LoggedLines logged(Log::Level::Info);
    // Gives no level when no line starts with the text. The comparison then fails by itself,
    // without reading a line that is not there.
    const auto levelOf = [&](const char *text) {
        const auto line = logged.startingWith(QLatin1String(text));
        return line ? std::optional<Log::Level>(line->first) : std::nullopt;
    };
    // One request to fail: the method without the prefix P, the command that sends it, what the
    // script then gets, and how the log line starts.
    struct Failure {
        const char *method;
        TVXScriptCommand *command;
        QVariant direct;
        QVariant expected;
        const char *logged;
    };
    // The fallbacks differ on purpose: the call list falls back to an empty list, the phone list
    // to an invalid value, hanging up to false.
    const Failure failures[] = {
        {"call.getCallIds", &callIDs, {}, QVariant(QStringList()), "Error getting call IDs: "},
        {"phone.getPhoneIds", &phoneIDs, {}, QVariant(), "Error getting phone IDs: "},
        {"call.placeCallWithPhone", &place, QStringLiteral("2002"), QVariant(), "Error placing call: "},
        {"call.hangupCall", &hangup, QStringLiteral("x"), QVariant(false), "Error hanging up call: "},
        {"fax.getFaxState", &faxState, QStringLiteral("fax-7"), QVariant(), "Error getting fax state: "},
    };
    // The whole table runs twice, first with faults and then with error stanzas: 2 times 5 rows.
    // Result and error number must be the same in both passes; only the log level differs.
    for (const bool fault : {true, false}) {
        for (const Failure &f : failures) {
            // Both passes log lines with the same beginning. Without clearing, the second pass
            // could find the info line of the first.
            logged.clear();
            if (fault)
                sim->injectFault(P + QString::fromLatin1(f.method), QStringLiteral("refused"), 1);
            else
                sim->injectIqError(P + QString::fromLatin1(f.method), 1);
            const Outcome outcome = run(*f.command, f.direct);
            EXPECT_EQ(outcome.error, 0) << f.method;
            EXPECT_EQ(outcome.resumes, 1) << f.method;
            EXPECT_EQ(outcome.result, f.expected) << f.method;
            EXPECT_EQ(levelOf(f.logged), fault ? Log::Level::Info : Log::Level::Error) << f.method << " fault " << fault;
        }
    }

    // A script asking for the state of a call the server does not know: no record, and no error in the log.
    logged.clear();
    // Two layers: the outer one is empty until the callback runs, the inner one is empty when the
    // answer is "no record". The wait looks at the outer, the check after it at the inner.
    std::optional<std::optional<QVariantMap>> state;
    // The command is a temporary that is gone at the end of this statement, so an answer that
    // comes later must not depend on it. It also takes the module instead of the manager, and has
    // a callback type of its own.
    ASSERT_EQ(TVXGetCallStateCommand(manager->YXPModule())
                  .performDefaultImplementation(QStringLiteral("no-such-call"), [&](const auto &record) { state = record; }),
              0);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return state.has_value(); }));
    EXPECT_FALSE(*state);
    EXPECT_EQ(levelOf("Error getting call state: "), Log::Level::Info);
}

// One command object sends three faxes in turn and must match each event to the right one by fax
// ID. The simulator's scripted states supply the first fax's events; the later parts send events
// by hand or let the request fail.
TEST_F(ScriptCommandsTest, SendFaxAnswersWithTheFirstFinalStateOfItsOwnFax)
{
    ASSERT_TRUE(loginAndWait().isFulfilled());
    QVariantMap arguments;
    ASSERT_NO_FATAL_FAILURE(makeFax(arguments));
    TVXSendFaxCommand sendFax(manager.get());

    // Foreign ids, an event without an id and a state that is not final leave it waiting; BUSY answers; the SENT
    // after it is not a second answer.
    sim->faxStatesAfterSend = QStringList{QStringLiteral("foreign:SENT"), QStringLiteral("noid:FAILED"),
                                          QStringLiteral("SENDING"), QStringLiteral("BUSY"), QStringLiteral("SENT")};
    // Returns at the first answer, so this copy shows BUSY whether or not SENT causes another one.
    const Outcome busy = run(sendFax, {}, arguments);
    EXPECT_EQ(busy.result, QVariant(QStringLiteral("BUSY")));
    const auto sent = sim->requests(P + QStringLiteral("fax.sendFax"));
    ASSERT_EQ(sent.size(), 1);
    // The ID is chosen on the program's side and sent as the second parameter; the server's events
    // carry it back.
    const QString faxID = sent.first().parameters.value(1).toString();
    EXPECT_EQ(faxID.size(), 36);
    // The upper case matters for the second fax below, whose event differs from the ID sent only
    // in its case.
    EXPECT_EQ(faxID, faxID.toUpper());
    EXPECT_FALSE(sim->uploads().isEmpty());
    // Lets the SENT that follows BUSY arrive before the answers are counted; counting at once
    // could miss a second answer.
    ASSERT_TRUE(eventRoundTrip());
    EXPECT_EQ(m_outcomes.last()->resumes, 1);
    EXPECT_EQ(sendFax.waitingCount(), 0);

    // The events are logged with what they carry.
    QStringList logged;
    // The handler writes to a local list by reference, so it is removed before that list goes out
    // of scope.
    const int handler =
        Log::addHandler(Log::Level::Debug, [&logged](Log::Level, const QString &message, const char *, const char *, int) {
            if (message.startsWith(QLatin1String("TVXSendFaxCommand receiveFaxState")))
                logged.append(message);
        });
    // The fax with this ID has been answered already, so the event has no one to release; it is
    // sent for its log line alone.
    sim->broadcastEvent(QStringLiteral("yxp.v30.events.fax.receiveFaxState"), sim->faxState(faxID, QStringLiteral("SENT")),
                        false);
    ASSERT_TRUE(eventRoundTrip());
    // Flushed before the handler is removed, so that lines still queued reach the list.
    Log::flush();
    Log::removeHandler(handler);
    ASSERT_FALSE(logged.isEmpty());
    EXPECT_TRUE(logged.last().contains(faxID)) << logged.last().toStdString();
    EXPECT_TRUE(logged.last().contains(QLatin1String("SENT"))) << logged.last().toStdString();

    // The server's events name the fax in lower case: still its own.
    sim->faxStatesAfterSend = QStringList();
    // Not started through run, which would wait for an answer that cannot come yet: the event
    // needs the fax ID, and that is known only once the request has arrived.
    auto lower = std::make_shared<Outcome>();
    ASSERT_EQ(sendFax.performDefaultImplementation({}, arguments,
                                                   [lower](const QVariant &r) {
                                                       ++lower->resumes;
                                                       lower->result = r;
                                                   }),
              0);
    // Two, because the request of the BUSY fax is still in the list; last() is then the new one.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sim->requests(P + QStringLiteral("fax.sendFax")).size() == 2; }));
    const QString second = sim->requests(P + QStringLiteral("fax.sendFax")).last().parameters.value(1).toString();
    sim->broadcastEvent(QStringLiteral("yxp.v30.events.fax.receiveFaxState"),
                        sim->faxState(second.toLower(), QStringLiteral("NOANSWER")), false);
    ASSERT_TRUE(TestSupport::waitUntil([&] { return lower->resumes > 0; }));
    EXPECT_EQ(lower->result, QVariant(QStringLiteral("NOANSWER")));

    // The send fails: "FAILED" without any event, once.
    sim->injectFault(P + QStringLiteral("fax.sendFax"), QStringLiteral("no line"), 1);
    // No states are scripted for after the send at this point, so "FAILED" can only come from the
    // failed request.
    const Outcome failed = run(sendFax, {}, arguments);
    EXPECT_EQ(failed.result, QVariant(QStringLiteral("FAILED")));
    ASSERT_TRUE(eventRoundTrip());
    // The lower-case fax was not added to m_outcomes, so last() is the failed one.
    EXPECT_EQ(m_outcomes.last()->resumes, 1);
    EXPECT_EQ(sendFax.waitingCount(), 0);
}

// A fax the server refuses (its fault answer) or cannot take (an error stanza) is an error of sending the fax, and
// the script hears "FAILED". Faxes still waiting when the user logs out are answered without a state and are not
// kept: the next session sends faxes as before.
TEST_F(ScriptCommandsTest, AFaxNotSentIsAnErrorAndTheLogoutAnswersTheWaitingFaxes)
{
    ASSERT_TRUE(loginAndWait().isFulfilled());
    QVariantMap arguments;
    ASSERT_NO_FATAL_FAILURE(makeFax(arguments));
    TVXSendFaxCommand sendFax(manager.get());

    TestSupport::LoggedLines logged(Log::Level::Info);
    const struct {
        const char *server;
        // The rows hold lambdas of different types, which std::function brings into one array.
        // Each one prepares the simulator for the next send only, so it is called inside the loop.
        std::function<void()> answer;
        const char *reason;
    } refusals[] = {
        {"fault", [&] { sim->injectFault(P + QStringLiteral("fax.sendFax"), QStringLiteral("no fax line"), 1); }, "no fax line"},
        {"error stanza", [&] { sim->injectIqError(P + QStringLiteral("fax.sendFax"), 1); }, ""},
    };
    for (const auto &r : refusals) {
        // Each row must find its own log line and not the one the row before left.
        logged.clear();
        r.answer();
        const Outcome failed = run(sendFax, {}, arguments);
        EXPECT_EQ(failed.result, QVariant(QStringLiteral("FAILED"))) << r.server;
        EXPECT_EQ(sendFax.waitingCount(), 0) << r.server;
        const auto line = logged.startingWith(QStringLiteral("Error sending fax: "));
        ASSERT_TRUE(line) << r.server;
        // Error for both kinds of refusal, unlike the commands that only query or place calls,
        // where a fault is logged at info level.
        EXPECT_EQ(line->first, Log::Level::Error) << r.server;
        EXPECT_TRUE(line->second.contains(QLatin1String(r.reason))) << line->second.toStdString();
    }

    // Three faxes the server has taken and is sending when the user logs out.
    sim->faxStatesAfterSend = QStringList{QStringLiteral("SENDING")};
    // The refused sends above are in the list too; without clearing, the count of 3 below would be
    // reached too early.
    sim->clearRequests();
    // Not waited for: SENDING is not a final state, so no answer comes before the logout.
    for (int i = 0; i < 3; ++i)
        run(sendFax, {}, arguments, false);
    // First the three requests, then a round trip for their SENDING events. Only after both does a
    // waiting count of 3 show that SENDING released none of them.
    ASSERT_TRUE(TestSupport::waitUntil([&] { return sim->requests(P + QStringLiteral("fax.sendFax")).size() == 3; }));
    ASSERT_TRUE(eventRoundTrip());
    ASSERT_EQ(sendFax.waitingCount(), 3);
    manager->logout();
    // m_outcomes holds 5 entries here, the two refused faxes and then these three, so cend() - 3
    // starts at index 2.
    ASSERT_TRUE(TestSupport::waitUntil(
        [&] { return std::all_of(m_outcomes.cend() - 3, m_outcomes.cend(), [](const auto &o) { return o->resumes > 0; }); }));
    for (auto o = m_outcomes.cend() - 3; o != m_outcomes.cend(); ++o) {
        EXPECT_EQ((*o)->resumes, 1);
        // Invalid, and not "FAILED": the server had taken these faxes, and how they ended is not
        // known.
        EXPECT_FALSE((*o)->result.isValid()) << (*o)->result.toString().toStdString();
    }
    EXPECT_EQ(sendFax.waitingCount(), 0);

    // Logged in again, a fax is answered by its final state.
    ASSERT_TRUE(loginAndWait().isFulfilled());
    // Replaces the list that stops at SENDING, which would leave this fax without a final state.
    // The command object is the one used before the logout.
    sim->faxStatesAfterSend = QStringList{QStringLiteral("SENDING"), QStringLiteral("SENT")};
    EXPECT_EQ(run(sendFax, {}, arguments).result, QVariant(QStringLiteral("SENT")));
}
