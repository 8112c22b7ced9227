// The requests: method names and positional parameters on the wire, completion forms, time-out, faults,
// error stanzas and the not-connected re-login.
#include "RpcTestFixture.h"
#include "TestSupport.h"

#include <QTimeZone>

using TestSupport::waitUntil;

namespace {

// Calls the module's request methods and checks both ends: the method and parameters the simulator
// recorded, and the result or error the completion received. One test runs through a generated
// table of requests; the others take single requests through faults, error stanzas, time-outs,
// lost sessions and a destroyed module. Fixture tests start logged in with an empty request log,
// so indexes and counts in that log refer to the test's own traffic. Where a test must show that
// nothing was sent, a later request serves as the marker, since requests leave in order.
const QString P = QStringLiteral("yxp.v30.requests.");
// The start of the server's fault for a method it does not know.
const QString NoProcessor = QStringLiteral("No processor found for the identifier ");

// Gives each test a finished login and an empty request log.
class RequestTest : public RpcTest {
protected:
    void SetUp() override
    {
        RpcTest::SetUp();
        connectClient();
        ASSERT_EQ(delegate.didLogIn, 1);
        // The time zone request follows login and version check. Clearing the log before it has
        // arrived would let it turn up later among the test's own requests and shift the indexes
        // checked there.
        ASSERT_TRUE(waitForRequests(P + QStringLiteral("system.getTimeZoneId")));
        sim->clearRequests();
    }
};

// A completion of any form that hands its outcome on as (result, error).
struct YXPSurfaceCompletion {
    // The common form: flags and URLs are passed on as a QVariant, and the error form passes an
    // invalid one.
    std::function<void(const QVariant &, const Error &)> done;
    YXPResultCompletion result() const { return done; }
    YXPErrorCompletion error() const
    {
        // Captures a copy of done and not this object. The table test passes a temporary that is
        // gone when the send call returns, while the answer comes later.
        return [d = done](const Error &e) { d({}, e); };
    }
    YXPFlagCompletion flag() const
    {
        // The flag is handed on even when there is an error, so done sees the value the module
        // passed.
        return [d = done](bool f, const Error &e) { d(f, e); };
    }
    YXPURLCompletion url() const
    {
        return [d = done](const QUrl &u, const Error &e) { d(u, e); };
    }
};

// One request of requests.table: its member, method name, parameter kinds ("string string? int"...), and a call
// of the member with the given arguments.
struct YXPSurfaceRow {
    // Used in failure messages; the wire name is in the method field.
    const char *member;
    const char *method;
    // Kinds are separated by spaces, and a trailing question mark means that the caller may leave
    // the parameter out.
    const char *parameters;
    // A plain function pointer, as a row has no state of its own: module, arguments and completion
    // all come in as parameters.
    void (*send)(XMPPYXPModule *module, const QVariantList &arguments, const YXPSurfaceCompletion &completion);
};

#include "XMPPYXPModuleRequestSurface.inc"

// A value of the kind for parameter i (distinct per position, so the order shows on the wire), and the XML-RPC
// type it must arrive as. An empty one stands for a parameter the caller leaves out.
std::pair<QVariant, QString> sample(const QString &kind, int i, bool empty)
{
    // The position goes into most values: a string at position 2 is "s2", an int there is 32. Two
    // swapped parameters of these kinds then differ from what is expected.
    const QString n = QString::number(i);
    // Left out means a null string here; onTheWire() turns it into the empty one the server reads.
    // The empty flag has an effect for strings and lists, other kinds ignore it.
    if (kind == QLatin1String("string"))
        return {empty ? QString() : QStringLiteral("s") + n, QStringLiteral("string")};
    if (kind == QLatin1String("strings"))
        return {QStringList{QStringLiteral("a") + n, QStringLiteral("b") + n}, QStringLiteral("array")};
    if (kind == QLatin1String("int"))
        return {30 + i, QStringLiteral("i4")};
    // True at even positions and false at odd ones, so two neighbouring flags differ.
    if (kind == QLatin1String("bool"))
        return {i % 2 == 0, QStringLiteral("boolean")};
    // One day earlier per position: position 0 is 10 December 2026, position 1 is 9 December, both
    // at noon UTC.
    if (kind == QLatin1String("date"))
        return {QDateTime(QDate(2026, 12, 10), QTime(12, 0), Qt::UTC).addDays(-i), QStringLiteral("dateTime.iso8601")};
    if (kind == QLatin1String("map"))
        return {QVariantMap{{QStringLiteral("key"), QStringLiteral("m") + n}}, QStringLiteral("struct")};
    if (kind == QLatin1String("list"))
        return {empty ? QVariantList() : QVariantList{QStringLiteral("l") + n}, QStringLiteral("array")};
    // A parameter that takes a value of any type is tried with a string, so it must arrive as one.
    if (kind == QLatin1String("value"))
        return {QStringLiteral("v") + n, QStringLiteral("string")};
    // A new kind in the table fails the test here until it gets a sample. The failure is non-fatal
    // because the function returns a value.
    ADD_FAILURE() << "no sample for the kind " << kind.toStdString();
    return {};
}

// What a parameter reads as at the server: missing strings as empty ones, string lists as arrays of strings.
QVariant onTheWire(const QVariant &value)
{
    if (value.userType() == QMetaType::QString && value.toString().isNull())
        return QString(QLatin1String(""));
    // The server reads an array as a QVariantList, so the string list is brought to that type
    // before the comparison.
    if (value.userType() == QMetaType::QStringList)
        return value.toList();
    return value;
}

} // namespace

// Every request the table generates goes out as its method with one typed parameter per table entry, in order,
// reaches a processor of the server, and completes; parameters marked empty if none go out empty when left out.
TEST_F(RequestTest, EveryRequestOfTheTableArrivesAsItsMethodWithItsParameterTypes)
{
    // Pointers, so that the order can change while the table itself stays as it is.
    std::vector<const YXPSurfaceRow *> rows;
    for (const YXPSurfaceRow &row : YXPRequestSurface)
        rows.push_back(&row);
    // Logging out ends the server's session: last.
    std::stable_partition(rows.begin(), rows.end(), [](const YXPSurfaceRow *r) {
        // True keeps a row in front, so logout alone moves to the back. The partition is stable:
        // the other rows keep their table order.
        return QLatin1String(r->method) != P + QStringLiteral("connection.logout");
    });
    for (const YXPSurfaceRow *row : rows) {
        const QString method = QString::fromLatin1(row->method);
        const QStringList kinds = QString::fromLatin1(row->parameters).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const bool hasOptional = std::any_of(kinds.begin(), kinds.end(), [](const QString &k) { return k.endsWith('?'); });
        // A row with optional parameters runs twice. For "string string? int" the first run fills
        // all three, the second sends the middle one empty and still in its place.
        for (const bool leaveOut : {false, true}) {
            if (leaveOut && !hasOptional)
                continue;
            const std::string label = std::string(row->member) + (leaveOut ? " (optional parameters left out)" : "");
            QVariantList arguments;
            QStringList types;
            for (int i = 0; i < kinds.size(); ++i) {
                const QString kind = kinds.at(i);
                // The question mark is cut off before the lookup: "string?" asks for a sample of
                // "string".
                const auto [value, type] = sample(kind.chopped(kind.endsWith('?') ? 1 : 0), i, leaveOut && kind.endsWith('?'));
                arguments.append(value);
                types.append(type);
            }
            // Leaves this run's request as the one entry for the method, so the size check below
            // also catches a request sent twice.
            sim->clearRequests();
            bool completed = false;
            Error error;
            // The braces build a YXPSurfaceCompletion around the lambda, and the row's send picks
            // the form its member takes. A separate flag marks the end, because an error may be
            // null or set when the request completes.
            row->send(module, arguments, {[&](const QVariant &, const Error &e) {
                          completed = true;
                          error = e;
                      }});
            ASSERT_TRUE(waitUntil([&] { return completed; })) << label;
            const auto requests = sim->requests(method);
            ASSERT_EQ(requests.size(), 1) << label;
            const auto &request = requests.first();
            EXPECT_TRUE(request.hasParamsElement) << label << ": a parameter list, empty or not";
            // Joined into one string each, so that a mismatch prints both type lists in full.
            EXPECT_EQ(request.parameterTypes.join(' ').toStdString(), types.join(' ').toStdString()) << label;
            // Fatal, as the loop below reads both lists by the same index.
            ASSERT_EQ(request.parameters.size(), arguments.size()) << label;
            for (int i = 0; i < arguments.size(); ++i)
                EXPECT_EQ(request.parameters.at(i), onTheWire(arguments.at(i)))
                    << label << " #" << i << ": " << dump(request.parameters.at(i));
            const QString fault = error.userInfo().value(XMPPJabberRPCModule::FaultStringKey).toString();
            // Other faults are let through, since sample arguments such as "s0" need not name
            // anything the server knows. Without a fault the string is empty and passes as well.
            EXPECT_FALSE(fault.startsWith(NoProcessor)) << label << ": " << fault.toStdString();
        }
    }
}

TEST_F(RequestTest, CompletionFormsDeliverResultsErrorsFlagsAndUrls)
{
    QVariant result;
    // Starts as a non-null error, so that isNull() below proves the completion has replaced it.
    Error error(QStringLiteral("unset"), -1);
    // Runs on through the whole test: each completion adds one, and the waits below name the total
    // reached so far.
    int calls = 0;
    module->getUserName([&](const QVariant &r, const Error &e) {
        result = r;
        error = e;
        ++calls;
    });
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    EXPECT_EQ(result, QVariant(sim->model().userName()));
    EXPECT_TRUE(error.isNull());

    // This request and the next two are under way together; each writes its own variable, so the
    // order of their answers does not matter.
    QUrl faxURL;
    module->getFaxFileURL(QStringLiteral("fax1"), [&](const QUrl &url, const Error &) {
        faxURL = url;
        ++calls;
    });
    QVariant monitorURL;
    module->getMonitorFileURL(QStringLiteral("mon1"), [&](const QVariant &r, const Error &) {
        monitorURL = r;
        ++calls;
    });
    Error mwError(QStringLiteral("unset"), -1);
    module->getCurrentMessageWaitingState([&](const Error &e) {
        mwError = e;
        ++calls;
    });
    // One call from before and three new ones.
    ASSERT_TRUE(waitUntil([&] { return calls == 4; }));
    EXPECT_EQ(faxURL, QUrl(QStringLiteral("https://pbx.localhost/files/fax/fax1")));
    // This member has no URL form: its result stays a string, while getFaxFileURL() above delivers
    // a QUrl.
    EXPECT_EQ(monitorURL.userType(), QMetaType::QString) << "the answer string as it is";
    EXPECT_TRUE(mwError.isNull());

    // Flag form: true from the server, false with the error of a fault.
    bool flag = false;
    module->getCallWaitingIndication([&](bool f, const Error &) {
        flag = f;
        ++calls;
    });
    ASSERT_TRUE(waitUntil([&] { return calls == 5; }));
    EXPECT_TRUE(flag);
    sim->injectFault(P + QStringLiteral("service.subscribeEvents"), QStringLiteral("nope"));
    // Set to true first, so that the false checked below must come from the completion.
    flag = true;
    module->subscribeEvents(YXPCallEvents, [&](bool f, const Error &e) {
        flag = f;
        error = e;
        ++calls;
    });
    ASSERT_TRUE(waitUntil([&] { return calls == 6; }));
    EXPECT_FALSE(flag);
    EXPECT_EQ(error.userInfo().value(XMPPJabberRPCModule::FaultStringKey).toString(), QStringLiteral("nope"));

    // Dates in answers come back as the same instants.
    QVariant page;
    module->getCallListStartBefore(QDateTime::currentDateTimeUtc(), QDateTime::currentDateTimeUtc().addDays(-30), {}, {}, {}, {},
                                   {}, 0, 30, [&](const QVariant &r, const Error &) {
                                       page = r;
                                       ++calls;
                                   });
    ASSERT_TRUE(waitUntil([&] { return calls == 7; }));
    const QVariantList entries = page.toMap().value(YXPCallListKeyEntries).toList();
    // Fatal, so that first() is not reached when the page and the model differ in length.
    ASSERT_EQ(entries.size(), sim->model().callList.size());
    // QDateTime compares instants, so a different time zone in the answer does not matter as long
    // as the moment is the same.
    EXPECT_EQ(entries.first().toMap().value(YXPCallListEntryKeyStartTime).toDateTime(),
              sim->model().callList.first().value(YXPCallListEntryKeyStartTime).toDateTime());
}

// Short enough for a quick test; only requests that are meant to time out use it.
constexpr int ShortTimeoutMs = 1000;

TEST_F(RequestTest, FaultsErrorStanzasAndTimeoutsReachTheCompletionOnce)
{
    module->setRequestTimeout(ShortTimeoutMs);
    const QString method = P + QStringLiteral("userState.getUserName");
    // Three ways for a request to fail, each with its own code in the module's error domain.
    const struct {
        const char *name;
        std::function<void()> inject;
        int code;
    } cases[] = {
        {"fault", [&] { sim->injectFault(method, QStringLiteral("java.lang.IllegalStateException: broken"), 1); },
         XMPPJabberRPCModule::ErrorCodeFault},
        {"iq error", [&] { sim->injectIqError(method, 1); }, XMPPJabberRPCModule::ErrorCodeStanzaError},
        {"no answer", [&] { sim->injectNoAnswer(method, 1); }, XMPPJabberRPCModule::ErrorCodeTimeout},
    };
    for (const auto &c : cases) {
        c.inject();
        // A list and not a flag, so that a second completion of the same request would be seen.
        QList<std::pair<QVariant, Error>> outcomes;
        module->getUserName([&](const QVariant &r, const Error &e) { outcomes.append({r, e}); });
        ASSERT_TRUE(waitUntil([&] { return !outcomes.isEmpty(); })) << c.name;
        // Gives a second outcome the time of one more request and answer to turn up before the
        // count is checked.
        ASSERT_TRUE(roundTrip()) << c.name;
        ASSERT_EQ(outcomes.size(), 1) << c.name;
        EXPECT_FALSE(outcomes.first().first.isValid()) << c.name;
        EXPECT_EQ(outcomes.first().second.domain(), XMPPJabberRPCModule::ErrorDomain) << c.name;
        EXPECT_EQ(outcomes.first().second.code(), c.code) << c.name;
        // The entry has to go in all three cases, also after a time-out, where no answer comes to
        // remove it.
        EXPECT_EQ(module->pendingCompletionCount(), 0) << c.name;
    }
}

TEST_F(RequestTest, AnswersFromAnotherAddressDoNotCompleteARequest)
{
    module->setRequestTimeout(ShortTimeoutMs);
    const QString method = P + QStringLiteral("userState.getUserName");
    // The real server stays silent, which leaves the foreign response and the time-out as the two
    // things that could end the request.
    sim->injectNoAnswer(method, 1);
    QList<Error> outcomes;
    QVariant result;
    module->getUserName([&](const QVariant &r, const Error &e) {
        result = r;
        outcomes.append(e);
    });
    // The response below needs the id of the request, which is known once the simulator has
    // recorded it.
    ASSERT_TRUE(waitForRequests(method));
    // The id is the right one and the sender is not, so the module has to compare the address as
    // well.
    sim->sendForeignResponse(clientJid(), sim->requests(method).first().id, QStringLiteral("forged"));
    ASSERT_TRUE(waitUntil([&] { return !outcomes.isEmpty(); }));
    EXPECT_EQ(outcomes.first().code(), XMPPJabberRPCModule::ErrorCodeTimeout) << "only the time-out ended it";
    EXPECT_FALSE(result.isValid());
}

TEST_F(RequestTest, NotConnectedFaultLogsInAgainBeforeTheCompletion)
{
    sim->dropSessions(); // the server forgot this client
    Error error;
    // The value -1 means that the completion has not run; 0 means that it ran with no login in the
    // log.
    int loginsWhenCompleted = -1;
    module->getUserName([&](const QVariant &, const Error &e) {
        error = e;
        loginsWhenCompleted = sim->requests(P + QStringLiteral("connection.login")).size();
    });
    ASSERT_TRUE(waitUntil([&] { return !error.isNull(); }));
    // The fault text begins with the name of the server's exception, and the prefix is enough to
    // tell a lost session from other faults.
    EXPECT_TRUE(error.userInfo()
                    .value(XMPPJabberRPCModule::FaultStringKey)
                    .toString()
                    .startsWith(QStringLiteral("com.tolvanex.integration.yxi.java.v30.yxp.exceptions.YxpNotConnectedException")));
    // One login from SetUp and one caused by the fault.
    ASSERT_TRUE(waitUntil([&] { return delegate.didLogIn == 2; }));
    // Index 0 is getUserName, 1 the logout and 2 the new login; the version and time zone requests
    // may follow.
    ASSERT_GE(sim->requests().size(), 3);
    EXPECT_EQ(sim->requests().at(1).method, P + QStringLiteral("connection.logout"));
    EXPECT_EQ(sim->requests().at(2).method, P + QStringLiteral("connection.login"));
    EXPECT_EQ(loginsWhenCompleted, 0) << "the completion ran before the server saw the new login";
}

// A not-connected answer to a request sent before a login that has happened since needs no login again (nor does the
// stale answer of a stream gone before, which may arrive on a new stream of the same address).
TEST_F(RequestTest, NotConnectedFaultOfAnEarlierLoginLogsInNoMore)
{
    sim->dropSessions();
    // The delay leaves room for a complete login between the request and its fault.
    sim->injectDelay(P + QStringLiteral("userState.getUserName"), 800, 1); // its not-connected answer comes late
    Error error;
    module->getUserName([&](const QVariant &, const Error &e) { error = e; });
    // The request must have arrived before the reset is sent, otherwise it would not belong to the
    // earlier login.
    ASSERT_TRUE(waitUntil([&] { return sim->requests(P + QStringLiteral("userState.getUserName")).size() == 1; }));
    // The reset brings about the login in between without a logout, so a logout in the log could
    // only stem from the stale fault.
    sim->sendEvent(clientJid(), QStringLiteral("yxp.v30.events.connection.reset"), {});
    ASSERT_TRUE(waitUntil([&] { return delegate.didLogIn == 2; }));
    ASSERT_TRUE(waitUntil([&] { return !error.isNull(); }));
    EXPECT_TRUE(error.userInfo()
                    .value(XMPPJabberRPCModule::FaultStringKey)
                    .toString()
                    .startsWith(QStringLiteral("com.tolvanex.integration.yxi.java.v30.yxp.exceptions.YxpNotConnectedException")));
    // Requests leave in order: nothing went out between the fault and the next request.
    module->getUserName();
    // This second request is the marker: a logout or login caused by the late fault would have
    // been written before it and be in the log by now.
    ASSERT_TRUE(waitUntil([&] { return sim->requests(P + QStringLiteral("userState.getUserName")).size() == 2; }));
    EXPECT_TRUE(sim->requests(P + QStringLiteral("connection.logout")).isEmpty());
    // The one login in the log is the reset's, as SetUp has cleared its own.
    EXPECT_EQ(sim->requests(P + QStringLiteral("connection.login")).size(), 1);
    EXPECT_EQ(delegate.didLogIn, 2);
}

TEST_F(RequestTest, RequestsWhileTheStreamIsDownTimeOut)
{
    module->setRequestTimeout(ShortTimeoutMs);
    client->disconnectFromServer();
    // The request has to meet a stream that is already down, not one still closing.
    ASSERT_TRUE(waitUntil([&] { return !client->isAuthenticated(); }));
    Error error;
    module->getUserName([&](const QVariant &, const Error &e) { error = e; });
    ASSERT_TRUE(waitUntil([&] { return !error.isNull(); }));
    // The request ends with the time-out code, so a caller without a connection sees the same
    // error as one whose server stays silent.
    EXPECT_EQ(error.code(), XMPPJabberRPCModule::ErrorCodeTimeout);
}

TEST_F(RequestTest, SearchByEmptyChatAddressCompletesWithAnErrorAndSendsNothing)
{
    Error error;
    int calls = 0;
    module->searchFuncitonKeysByJabberID(QString(), QStringLiteral("s1"), [&](const QVariant &, const Error &e) {
        error = e;
        ++calls;
    });
    // The completion runs although no answer can come, so a caller waiting for it is not left
    // hanging.
    ASSERT_TRUE(waitUntil([&] { return calls == 1; }));
    EXPECT_TRUE(error.is(YXPErrorDomain, YXPErrorCodeInvalidArgument));
    // A search request would have been written before the round trip's and would be in the log
    // once that is answered.
    ASSERT_TRUE(roundTrip());
    EXPECT_TRUE(sim->requests(P + QStringLiteral("functionKey.searchFunctionKeysByJabberId")).isEmpty());
}

TEST_F(RequestTest, AnAnswerReachesItsCompletionInTurnAmongTheEventsReadWithIt)
{
    const QString method = P + QStringLiteral("userState.getUserName");
    // Keeps the request open, so that the test can supply its answer itself between two events.
    sim->injectNoAnswer(method, 1);
    module->getUserName([&](const QVariant &result, const Error &) {
        // The answer goes into the same list as the delegate calls, which gives one common order
        // to compare.
        delegate.calls.append({QStringLiteral("answer"), result});
    });
    ASSERT_TRUE(waitForRequests(method));
    // Events still on their way must be recorded before the list is cleared, or they would mix
    // with the three expected entries.
    ASSERT_TRUE(drainEvents());
    delegate.calls.clear();

    const QString event = QStringLiteral("yxp.v30.events.phone.primaryPhoneChangedEvent");
    const QXmppRpcInvokeIq before = serverEvent(event, QStringLiteral("SIP/1"));
    // Carries the id of the open request, by which the module finds the completion.
    const QXmppRpcResponseIq answer = serverAnswer(sim->requests(method).first().id, QStringLiteral("alice"));
    const QXmppRpcInvokeIq after = serverEvent(event, QStringLiteral("SIP/2"));
    // All three are read together. An answer that took a shorter way to its completion than events
    // take to their delegates would overtake "SIP/1" here.
    readInOneGo({&before, &answer, &after});
    ASSERT_TRUE(waitUntil([&] { return delegate.calls.size() == 3; }));
    QStringList order;
    for (const RecordingDelegate::Call &call : std::as_const(delegate.calls))
        order.append(call.operation + QLatin1Char(' ') + call.argument.toString());
    EXPECT_EQ(order.join(QStringLiteral(", ")).toStdString(),
              "primaryPhoneChangedEvent SIP/1, answer alice, primaryPhoneChangedEvent SIP/2");
}

TEST(RequestWithoutModule, ARequestWhoseModuleIsDestroyedBeforeSendingFailsAsModuleGone)
{
    auto *module = new XMPPYXPModule;
    Error error;
    module->getUserName([&](const QVariant &, const Error &e) { error = e; });
    // Without a client there is no stream, and the write is still queued because the event loop
    // has not run since the call.
    delete module; // before the queued write runs
    // The completion arrives after the module is gone, so whatever delivers it must not depend on
    // the module.
    ASSERT_TRUE(waitUntil([&] { return !error.isNull(); }));
    EXPECT_TRUE(error.is(YXPErrorDomain, YXPErrorCodeModuleGone));
    EXPECT_EQ(error.description(), QStringLiteral("The RPC module was destroyed before the request was sent."));
}

TEST(RequestWithoutModule, ARequestStillWaitingForItsAnswerFailsAsModuleGoneWhenTheModuleIsDestroyed)
{
    auto *module = new XMPPYXPModule;
    Error error;
    // Counts the calls, because a completion kept for an answer must run once when the module
    // goes, not twice.
    int calls = 0;
    module->getUserName([&](const QVariant &, const Error &e) {
        error = e;
        ++calls;
    });
    // A count of 1 marks the state this test needs: the queued write has run and the completion is
    // waiting for its answer. Deleting any earlier would repeat the test above.
    ASSERT_TRUE(waitUntil([&] { return module->pendingCompletionCount() == 1; })); // written, no stream to answer
    delete module;
    ASSERT_TRUE(waitUntil([&] { return calls > 0; }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(error.is(YXPErrorDomain, YXPErrorCodeModuleGone));
    // Written, so not "before the request was sent": the server may have carried it out.
    EXPECT_EQ(error.description(), QStringLiteral("The RPC module was destroyed before the server answered the request."));
}
