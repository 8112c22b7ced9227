// The connection's rules that need no server: the line configuration's number ranges, the softphone settings,
// the error texts, the notifications delegate and the service registry.
#include "ClientContext.h"
#include "ConnectionManager.h"
#include "ConnectionNotificationsDelegate.h"
#include "RecordingPrompts.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "TVXNumberNormaliser.h"
#include "TestSupport.h"
#include "XMPPYXPModulePromises.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

// The start is stored as text and the end as a number, so the code that reads a block has to cope
// with both forms. An invalid QVariant leaves the prefix key out, while an empty string puts an
// empty prefix in; the cases below need both.
QVariantMap block(const QVariant &prefix, int start, int end)
{
    QVariantMap b{{YXPInternalNumberBlockKeyInternalNumberRangeStart, QString::number(start)},
                  {YXPInternalNumberBlockKeyInternalNumberRangeEnd, end}};
    if (prefix.isValid())
        b.insert(YXPInternalNumberBlockKeyPrefix, prefix);
    return b;
}

// Gives a configuration with every key that the tests vary. A test that needs an incomplete one
// takes this map and removes or overwrites a single key, so that a refusal can have one cause
// only.
QVariantMap lineConfiguration(const QVariantList &local, const QVariantList &federation)
{
    return {{YXPGlobalLineConfigurationKeyCountry, "DE"},
            {YXPGlobalLineConfigurationKeyAreaCode, "30"},
            {YXPGlobalLineConfigurationKeyExternalPrefix, "0"},
            {YXPGlobalLineConfigurationKeyLocalInternalNumberBlocks, local},
            {YXPGlobalLineConfigurationKeyFederationInternalNumberBlocks, federation}};
}

// Prints ranges as "prefix:start-end", parted by spaces, so that one string comparison covers the
// count, the order and the content. A null prefix prints as "none", but an empty prefix that is
// not null would print as ":100-199" and fail. An empty prefix in the configuration must therefore
// reach the range as a null one.
std::string rangesText(const QList<TVXNumberRange> &ranges)
{
    QStringList out;
    for (const TVXNumberRange &r : ranges)
        out.append(QStringLiteral("%1:%2-%3")
                       .arg(r.prefix().isNull() ? QStringLiteral("none") : r.prefix())
                       .arg(r.start())
                       .arg(r.end()));
    return out.join(' ').toStdString();
}

} // namespace

// Local blocks come before federation blocks. A local block with a prefix gives two ranges, the
// prefixed one first: prefix 8 with 100 to 199 becomes "8:100-199 none:100-199". A federation
// block gives one range whether it has a prefix or not, so 9 with 200 to 299 adds just
// "9:200-299".
TEST(LineConfiguration, RangesInTheOrderTheNormaliserReceivesThem)
{
    struct Case {
        const char *name;
        QVariantList local, federation;
        const char *expected;
    };
    const Case cases[] = {
        {"prefixed local block gets a copy without prefix, federation none",
         {block("8", 100, 199)},
         {block("9", 200, 299)},
         "8:100-199 none:100-199 9:200-299"},
        {"empty local prefix: one range", {block("", 100, 199)}, {}, "none:100-199"},
        {"missing local prefix: one range", {block(QVariant(), 100, 199)}, {}, "none:100-199"},
        {"federation block without prefix stays single", {}, {block(QVariant(), 5, 6)}, "none:5-6"},
        {"several blocks keep their order",
         {block("1", 10, 19), block("", 20, 29)},
         {block("7", 1, 2)},
         "1:10-19 none:10-19 none:20-29 7:1-2"},
        {"nothing", {}, {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rangesText(ConnectionManager::numberRangesOfGlobalLineConfiguration(lineConfiguration(c.local, c.federation))),
                  c.expected);
    }
}

// Compares pointers, not contents: the same pointer after a call means that the configuration was
// ignored, a different one that a new normaliser was built.
TEST(LineConfiguration, IncompleteConfigurationKeepsTheNormaliserItHas)
{
    ConnectionManager manager;
    manager.handleGlobalLineConfiguration(lineConfiguration({block("", 100, 199)}, {}));
    // This copy of the shared pointer keeps the first normaliser alive for the whole test. A later
    // one can therefore not be created at the same address and pass for the old one.
    const auto first = manager.numberNormaliser();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->areaCode(), "30");

    // The three bad configurations differ from a good one in one point each: the area code key is
    // absent, there are no number blocks, or the country is unknown.
    QVariantMap noAreaCode = lineConfiguration({block("", 100, 199)}, {});
    noAreaCode.remove(YXPGlobalLineConfigurationKeyAreaCode);
    QVariantMap unknownCountry = lineConfiguration({block("", 100, 199)}, {});
    unknownCountry.insert(YXPGlobalLineConfigurationKeyCountry, "XX");
    for (const QVariantMap &bad : {noAreaCode, lineConfiguration({}, {}), unknownCountry}) {
        manager.handleGlobalLineConfiguration(bad);
        EXPECT_EQ(manager.numberNormaliser(), first);
    }
    // A line without area code has a normaliser all the same: local numbers get only the country code.
    QVariantMap emptyAreaCode = lineConfiguration({block("", 100, 199)}, {});
    // An empty area code is not the same as a missing key: it counts as a complete configuration
    // and replaces the normaliser.
    emptyAreaCode.insert(YXPGlobalLineConfigurationKeyAreaCode, QString());
    manager.handleGlobalLineConfiguration(emptyAreaCode);
    ASSERT_NE(manager.numberNormaliser(), first);
    EXPECT_EQ(manager.numberNormaliser()->areaCode(), "");
    // The leading 0 is the configured external prefix and is dropped with the space. The remaining
    // 301234 gets the country code 49 in front, with no area code between them, which gives
    // +49301234.
    EXPECT_EQ(manager.numberNormaliser()->dialStringForPhoneNumber(QStringLiteral("0 301234"), TVXPhoneNumberSourceDialField),
              "+49301234");

    // Read through the registry's injectable, the new normaliser is seen at once.
    ServiceRegistry::setConnectionManager(&manager);
    manager.handleGlobalLineConfiguration(lineConfiguration({block("", 300, 399)}, {}));
    // The injectable hands out the protocol type, so the first normaliser is cast to it before the
    // pointers are compared. The range changed to 300 to 399, but what counts here is that the
    // registry holds no copy from before the call.
    EXPECT_NE(NumberNormaliserInjectable().numberNormaliser(), std::static_pointer_cast<const NumberNormaliserProtocol>(first));
    EXPECT_EQ(ConnectionStateInjectable().connectionState(), TVXConnectionStateNone);
    // The manager lives on this test's stack, so its address must be out of the registry before
    // the test returns.
    ServiceRegistry::setConnectionManager(nullptr);
}

// The settings 0, 1 and 2 give DEFAULT, YES and NO; a number outside that range, such as 7 or -1,
// falls back to DEFAULT. Opus is put in front of the list when it is enabled, and the order of the
// other codecs stays the same.
TEST(SoftPhoneSettings, NatTypeAndCodecs)
{
    struct Case {
        qint64 nat;
        bool opus;
        const char *natText;
        const char *codecs;
    };
    const Case cases[] = {{0, false, "DEFAULT", "h264,g722,alaw,ulaw"},
                          {1, true, "YES", "opus,h264,g722,alaw,ulaw"},
                          {2, false, "NO", "h264,g722,alaw,ulaw"},
                          {7, false, "DEFAULT", "h264,g722,alaw,ulaw"},
                          {-1, false, "DEFAULT", "h264,g722,alaw,ulaw"}};
    for (const Case &c : cases) {
        const QVariantMap s = ConnectionManager::softPhoneSettings(c.nat, c.opus);
        EXPECT_EQ(s.value(YXPSoftPhoneSettingKeyNATType).toString().toStdString(), c.natText) << c.nat;
        EXPECT_EQ(s.value(YXPSoftPhoneSettingKeyCodecs).toString().toStdString(), c.codecs);
        // The softphone ID must not depend on the arguments or change between calls, so it is
        // compared with the one from a separate call. Its 36 characters are the length of a UUID
        // written without braces.
        EXPECT_EQ(s.value(YXPSoftPhoneSettingKeySoftPhoneID),
                  ConnectionManager::softPhoneSettings(0, false).value(YXPSoftPhoneSettingKeySoftPhoneID));
        EXPECT_EQ(s.value(YXPSoftPhoneSettingKeySoftPhoneID).toString().size(), 36);
    }
}

TEST(ErrorTexts, ClientErrorsAndTheTooOldServer)
{
    const Error tooOld(YXPErrorDomain, YXPErrorCodeServerNotSupported);
    // The order of the options is part of the contract: the recovery attempter is given the index
    // of the chosen one.
    EXPECT_EQ(tooOld.localizedRecoveryOptions(), (QStringList{"Open Preferences", "Cancel"}));
    EXPECT_EQ(tooOld.localizedRecoverySuggestion(), "This client requires Tolvanex 6.6.0.0 or better.");
    EXPECT_TRUE(tooOld.recoveryAttempter().canConvert<TVXOpenPreferencesRecoveryAttempter>());

    // The client error has a description of its own and keeps the given error as its cause. With
    // no cause, as in the last of these checks, there is no failure reason to show either.
    const Error placeCall = YXPErrorWithCode(YXPClientErrorPlaceCall, Error("x", 1));
    EXPECT_EQ(placeCall.localizedDescription(), "Cannot place the call");
    EXPECT_TRUE(placeCall.localizedRecoverySuggestion().isEmpty());
    EXPECT_EQ(placeCall.underlyingError()->domain(), "x");
    EXPECT_TRUE(YXPErrorWithCode(YXPClientErrorPressKey, std::nullopt).localizedFailureReason().isEmpty());

    int opened = 0;
    ClientContext::program().setAction(ClientContext::OpenAccountPreferencesAction, [&] { ++opened; });
    TVXOpenPreferencesRecoveryAttempter attempter;
    // Index 1 is "Cancel": nothing is opened and the result false says that no recovery took
    // place. Index 0 is "Open Preferences", which runs the action once and returns true.
    EXPECT_FALSE(attempter.attemptRecoveryFromError(tooOld, 1));
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(attempter.attemptRecoveryFromError(tooOld, 0));
    EXPECT_EQ(opened, 1);
    // The action holds a reference to the local counter, so it is replaced by an empty one before
    // the counter goes out of scope.
    ClientContext::program().setAction(ClientContext::OpenAccountPreferencesAction, {});

    // The failure reason of a time-out names the server, and the name comes from the settings,
    // since the error itself is built from a domain and a code alone.
    Settings::standard()->setValue(ConnectionManager::ServerNameKey, "pbx.example");
    const Error timeout(ConnectionManager::ErrorDomain, ConnectionManagerErrorConnectTimeout);
    EXPECT_EQ(timeout.localizedDescription(), "Cannot connect to the server");
    EXPECT_TRUE(timeout.localizedFailureReason().contains("pbx.example"));
    const Error noPassword(ConnectionManager::ErrorDomain, ConnectionManagerErrorPasswordMissing);
    EXPECT_EQ(noPassword.localizedFailureReason(), "Please enter your password.");
    // A cancelled attempt was ended on purpose, so its error carries no reason text.
    EXPECT_TRUE(Error(ConnectionManager::ErrorDomain, ConnectionManagerErrorCancelled).localizedFailureReason().isEmpty());
}

namespace {

// Writes the calls of four methods into one list as short texts, so that a test can check the
// order between different methods, such as "title:Connected" before "hide". The methods with empty
// bodies leave no trace here.
class RecordingNotifications : public UserNotificationControllerProtocol {
public:
    QStringList calls;
    void deliverNotificationWithTitle(const QString &title, const QString &) override { calls.append("title:" + title); }
    // Notes just the code. Two errors from different domains with the same code look alike in the
    // list.
    void deliverNotificationWithError(const Error &error) override { calls.append(QStringLiteral("error:%1").arg(error.code())); }
    void showConnectionLostNotification() override { calls.append("lost"); }
    void hideConnectionLostNotification() override { calls.append("hide"); }
    void deliverNotification(const QString &, const QString &, const QVariantMap &, const QImage &) override {}
    void deliverNotification(const Error &) override {}
    bool shouldDeliverNotification(const Error &) const override { return true; }
    void deliverChatMessageNotification(const QString &, const QString &, const QString &, const QImage &) override {}
    void removeChatMessageNotifications(const QString &) override {}
};

} // namespace

TEST(ConnectionNotifications, DisconnectsAndLoginFailures)
{
    Settings *s = Settings::standard();
    RecordingNotifications notifications;
    // The delegate gets a plain pointer, so the recorder is declared first and is destroyed after
    // it.
    ConnectionNotificationsDelegate delegate(&notifications);
    RecordingPrompts prompts;
    int opened = 0;
    ClientContext::program().setAction(ClientContext::OpenAccountPreferencesAction, [&] { ++opened; });

    // A case without an error stands for a disconnect that the user asked for. The setting decides
    // whether such a disconnect is announced.
    struct Case {
        const char *name;
        std::optional<Error> error;
        bool showTerminated;
        QStringList expected;
    };
    // A refused certificate is not reported here. Refused connects and unknown hosts both become
    // error 4, whatever code they came with, and a reset connection becomes the "lost"
    // notification. The setting is on in these error cases too, so the absence of
    // "title:Disconnected" shows that an error is not announced as a plain disconnect.
    const Case cases[] = {
        {"refused certificate", Error(ConnectionManager::SSLErrorDomain, ConnectionManager::SSLBadCertificate), true, {}},
        {"server unreachable", Error(ConnectionManager::POSIXErrorDomain, ECONNREFUSED), true, {"error:4"}},
        {"host not found", Error(ConnectionManager::NetDBErrorDomain, ConnectionManager::NetDBHostNotFound), true, {"error:4"}},
        {"connection lost", Error(ConnectionManager::POSIXErrorDomain, ECONNRESET), true, {"lost"}},
        {"asked for, shown", std::nullopt, true, {"title:Disconnected"}},
        {"asked for, not shown", std::nullopt, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        notifications.calls.clear();
        s->setValue(ConnectionNotificationsDelegate::ShowConnectionTerminatedNotificationKey, c.showTerminated);
        // The manager is null, so the outcome has to follow from the error and the settings alone.
        delegate.connectionManagerDidDisconnectWithError(nullptr, c.error);
        EXPECT_EQ(notifications.calls, c.expected);
    }

    notifications.calls.clear();
    // A server too old for this client: the error alert, whose first option opens the account preferences.
    const Error tooOld(YXPErrorDomain, YXPErrorCodeServerNotSupported);
    // The error about the server's age is wrapped in a general error with code 4, as a failed
    // login reports it. The delegate has to look at the cause to choose the alert over a
    // notification.
    const Error failed(ConnectionManager::ErrorDomain, 4, {}, {{Error::UnderlyingErrorKey, QVariant::fromValue(tooOld)}});
    // The user picks "Cancel" first and "Open Preferences" second. Both runs show the alert, which
    // makes two recorded errors, but the action runs once.
    for (const int chosen : {1, 0}) {
        prompts.chosenOption = chosen;
        delegate.connectionManagerLogInDidFail(nullptr, failed);
    }
    EXPECT_TRUE(notifications.calls.isEmpty());
    ASSERT_EQ(prompts.errors.size(), 2);
    EXPECT_EQ(prompts.errors[0], tooOld);
    EXPECT_EQ(opened, 1) << "only \"Open Preferences\" opens them";
    // Code 6 has no cause that calls for an alert, so it goes out as a notification and the number
    // of alerts stays at 2.
    delegate.connectionManagerLogInDidFail(nullptr, Error(ConnectionManager::ErrorDomain, 6));
    EXPECT_EQ(notifications.calls, QStringList{"error:6"});
    EXPECT_EQ(prompts.errors.size(), 2);
    ClientContext::program().setAction(ClientContext::OpenAccountPreferencesAction, {});
}

// The setting governs the "Connected" notification alone. The notification about a lost connection
// is hidden after a login in both cases, or it would stay up although the connection is back.
TEST(ConnectionNotifications, ALoginIsAnnouncedOnlyWhenTheSettingIsOn)
{
    Settings *s = Settings::standard();
    RecordingNotifications notifications;
    ConnectionNotificationsDelegate delegate(&notifications);
    RecordingPrompts prompts;
    ConnectionManager manager; // with the softphone permission: no alert
    for (const bool show : {true, false}) {
        SCOPED_TRACE(show);
        notifications.calls.clear();
        s->setValue(ConnectionNotificationsDelegate::ShowConnectionEstablishedNotificationKey, show);
        delegate.connectionManagerDidLogIn(&manager);
        EXPECT_EQ(notifications.calls, (show ? QStringList{"title:Connected", "hide"} : QStringList{"hide"}));
    }
    EXPECT_TRUE(prompts.alerts.isEmpty());
}

TEST(ConnectionNotifications, BasicVersionAlertOncePerServer)
{
    Settings *s = Settings::standard();
    // The remembered server lives in the shared settings. Without this removal a value left by
    // another test could suppress the first alert.
    s->removeObject(ConnectionNotificationsDelegate::BasicVersionMessageShownForServerKey);
    s->setValue(ConnectionNotificationsDelegate::ShowConnectionEstablishedNotificationKey, true);
    RecordingNotifications notifications;
    ConnectionNotificationsDelegate delegate(&notifications);
    RecordingPrompts prompts;
    const auto alerts = [&] { return int(prompts.alerts.size()); };
    ConnectionManager manager; // its permissions before the first login include the softphone

    s->setValue(ConnectionManager::ServerNameKey, "a.example");
    delegate.connectionManagerDidLogIn(&manager);
    EXPECT_EQ(alerts(), 0);
    EXPECT_EQ(notifications.calls, (QStringList{"title:Connected", "hide"}));

    // Without the permission: once per server; a server with the permission in between resets the memory.
    struct Step {
        const char *server;
        bool permission;
        int alertsAfter;
    };
    // The first login to a.example without the permission alerts, and its repeat does not. The
    // change to b.example makes it 2. The login to b.example with the permission shows nothing but
    // clears the memory, so the last step alerts again and makes it 3.
    const Step steps[] = {{"a.example", false, 1},
                          {"a.example", false, 1},
                          {"b.example", false, 2},
                          {"b.example", true, 2},
                          {"b.example", false, 3}};
    // A second manager that lacks the softphone permission. Passing one manager or the other to
    // the delegate plays the part of a server whose permissions change between logins.
    ConnectionManager basic;
    basic.setPermissions({YXPPermissionInstantMessaging});
    for (const Step &step : steps) {
        s->setValue(ConnectionManager::ServerNameKey, step.server);
        delegate.connectionManagerDidLogIn(step.permission ? &manager : &basic);
        EXPECT_EQ(alerts(), step.alertsAfter) << step.server;
    }
    EXPECT_EQ(prompts.alerts[0].title, "Softphone not available");
}

// Two threads ask for the same entry at about the same time. They must get one object from one run
// of the factory, even though neither waits for the other.
TEST(ServiceRegistry, ReplacementsAndOneInstancePerEntry)
{
    int made = 0;
    struct FakeREST : RESTAPIProtocol {};
    ServiceRegistry::setRESTAPIFactory([&made]() -> RESTAPIProtocol * {
        ++made;
        return new FakeREST;
    });
    RESTAPIProtocol *a = nullptr;
    RESTAPIProtocol *b = nullptr;
    std::thread t1([&] { a = RESTAPIInjectable::restAPI(); });
    std::thread t2([&] { b = RESTAPIInjectable::restAPI(); });
    // Both joins come before the checks: they order the threads' writes to the pointers and the
    // counter before the reads here.
    t1.join();
    t2.join();
    EXPECT_EQ(a, b);
    EXPECT_EQ(made, 1);

    // Stands in for the SIP controller by its address alone, so the methods can stay empty. They
    // are private in this class, which does not matter to callers that go through the protocol.
    class Fake : public SIPControllerProtocol {
        void setServer(const QString &) override {}
        void setPort(uint) override {}
        std::optional<QString> userName() const override { return {}; }
        void setUserName(const std::optional<QString> &) override {}
        void setPassword(const QString &) override {}
        void setAvailableServerAddresses(const QStringList &) override {}
        void connect() override {}
        void disconnect() override {}
    } fake;
    ServiceRegistry::setSIPController(&fake);
    EXPECT_EQ(SIPControllerInjectable().sipController(), &fake);
    // Takes the local object out of the registry before it is destroyed. The injectable then gives
    // null and does not fall back to another controller.
    ServiceRegistry::setSIPController(nullptr);
    EXPECT_EQ(SIPControllerInjectable().sipController(), nullptr);
    EXPECT_EQ(UserDefaultsInjectable().userDefaults(), Settings::standard());
}
