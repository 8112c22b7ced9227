// The "Account" pane and the password prompt as real widgets (offscreen), with real credentials on a
// private keyring.
#include "AccountPreferences.h"
#include "Credentials.h"
#include "Keychain.h"
#include "NotificationCenter.h"
#include "ProvScoutOperation.h"
#include "ServerPreferences.h"
#include "ServiceProtocols.h"
#include "Settings.h"
#include "TVXAlertWindow.h"
#include "TVXAskForPasswordAlert.h"
#include "TVXProgressViewController.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Stands in for the connection's owner: the tests set the state and announce it, and the panes
// react as they would to a real connection.
class Pane : public ::testing::Test {
protected:
    QObject manager; // posts the connection state
    int state = 0;
    Credentials credentials{Settings::standard()};
    // The pane gets a function to read the state and the object whose notifications count. The
    // function reads "state" at the time of the call, so later changes are seen.
    ServerPreferences::ConnectionState connection{[this] { return state; }, &manager};

    void SetUp() override
    {
        // These settings outlive a test. A leftover user or server name would keep the pane from
        // provisioning, and a leftover port or SIP value could hide what an answer stores.
        for (const char *key : {"UserName", "ServerName", "ServerPort", "SIPEnabled", "SIPNATType", "SavePassword"})
            Settings::standard()->removeObject(key);
        // Provisioning runs once per process, so without this only the first test to trigger it
        // would see a request.
        ServerPreferences::resetProvisioningOnce();
        ProvScoutOperation::setRequester({});
    }

    // The notification carries no state of its own, so the new value has to be in place before it
    // is posted. In the other order the pane would read the old one.
    void post(int newState)
    {
        state = newState;
        NotificationCenter::defaultCenter()->post("CMConnectionStateChanged", &manager);
    }
};

} // namespace

TEST_F(Pane, ButtonAndFieldsFollowTheConnectionState)
{
    ServerPreferences pane(&credentials, connection);
    // What the pane must show after a state has been posted. The rows build on each other, because
    // they all run on the same pane.
    struct Row {
        int state;
        const char *title;
        bool buttonEnabled;
        bool fieldsEnabled;
        bool spinning;
    };
    // 4 follows 1: the indicator keeps spinning until 2 stops it.
    const std::vector<Row> rows = {
        {0, "Connect", true, true, false},   {1, "Cancel", true, false, true},    {4, "Cancel", true, false, true},
        {2, "Disconnect", true, false, false}, {3, "Disconnect", false, false, true}, {0, "Connect", true, true, false},
    };
    // State 3 keeps the title "Disconnect" but disables the button, while 1 and 4 leave it enabled
    // as "Cancel". The fields can be edited only in state 0.
    for (const Row &r : rows) {
        post(r.state);
        EXPECT_EQ(pane.connectButtonTitle(), r.title) << r.state;
        EXPECT_EQ(pane.connectButtonEnabled(), r.buttonEnabled) << r.state;
        EXPECT_EQ(pane.textFieldsEnabled(), r.fieldsEnabled) << r.state;
        EXPECT_EQ(pane.isProgressSpinning(), r.spinning) << r.state;
    }
    QObject other;
    // Set without post(), so the only announcement comes from the wrong sender. Had the pane
    // listened to it, the title would now be "Disconnect".
    state = 2;
    NotificationCenter::defaultCenter()->post("CMConnectionStateChanged", &other);
    EXPECT_EQ(pane.connectButtonTitle(), "Connect") << "another object's notification is not the manager's";
}

TEST_F(Pane, ShowsWhenTheRESTLoginIsNotEncryptedUntilDisconnected)
{
    ServerPreferences pane(&credentials, connection);
    post(2);
    // isHidden() is used because the pane is not shown here. isVisible() would be false for its
    // children in any case.
    EXPECT_TRUE(pane.notEncryptedLabel()->isHidden());
    // Posted without a sender, unlike the connection state, which counts only when it comes from
    // the manager.
    NotificationCenter::defaultCenter()->post(RESTConnectionNotEncryptedNotification);
    EXPECT_FALSE(pane.notEncryptedLabel()->isHidden());
    post(0);
    EXPECT_TRUE(pane.notEncryptedLabel()->isHidden());
}

TEST_F(Pane, ConnectChecksTheFieldsAndMarksWhatIsMissing)
{
    // The inputs of one click, the markers expected next to the three fields, and whether the
    // connect signal goes out.
    struct Case {
        const char *login;
        const char *server;
        const char *password;
        bool loginMarker;
        bool serverMarker;
        bool passwordMarker;
        bool sent;
    };
    const std::vector<Case> cases = {
        {"", "", "", true, true, true, false},                  // the password decides first, the others still update
        {"alice", "pbx.example.com", "", false, false, true, false},
        {"CORP\\", "pbx.example.com", "pw", true, false, false, false}, // only a domain prefix
        {"alice", "", "pw", false, true, false, false},
        {"alice", "pbx.example.com", "pw", false, false, false, true},
    };
    // A new pane for each row, so a marker from the previous row cannot carry over. The
    // credentials are shared, which is why each row sets all three values.
    for (const Case &c : cases) {
        ServerPreferences pane(&credentials, connection);
        QSignalSpy sent(&pane, &ServerPreferences::onConnect);
        pane.setUserName(c.login);
        pane.setServerName(c.server);
        pane.passwordField()->setText(c.password);
        pane.connectButton()->click();
        EXPECT_EQ(!pane.noLoginIDImageView()->isHidden(), c.loginMarker) << c.login;
        EXPECT_EQ(!pane.noServerAddressImageView()->isHidden(), c.serverMarker) << c.server;
        EXPECT_EQ(!pane.noPasswordImageView()->isHidden(), c.passwordMarker) << c.password;
        EXPECT_EQ(sent.count(), c.sent ? 1 : 0) << c.login << "/" << c.server;
    }
    // The last row was the complete one, so its values are the ones expected to remain.
    EXPECT_EQ(credentials.userName(), QString("alice"));
    EXPECT_EQ(credentials.password(), QString("pw")) << "stored before the connect was sent";

    ServerPreferences busy(&credentials, connection);
    QSignalSpy sent(&busy, &ServerPreferences::onConnect);
    post(1);
    // An empty login would be marked if the click checked the fields, so the hidden marker below
    // shows that the check was left out. Cancelling uses the same onConnect signal as connecting.
    busy.setUserName("");
    busy.connectButton()->click();
    EXPECT_EQ(sent.count(), 1) << "while connecting the button cancels without checking fields";
    EXPECT_TRUE(busy.noLoginIDImageView()->isHidden());
}

TEST_F(Pane, SwitchingToAnAccountWithASavedPasswordShowsIt)
{
    // The keyring account is the login and the server joined by "@", which is how the pane must
    // look it up after the switch to "bob".
    ASSERT_EQ(Keychain::writePassword(Credentials::KeychainService, "bob@pbx.example.com", "bob-secret"), Keychain::Status::Ok);
    credentials.setSavePassword(true);

    ServerPreferences pane(&credentials, connection);
    pane.setUserName("carol");
    pane.setServerName("pbx.example.com");
    pane.passwordField()->setText("typed");
    // Called directly, since setting the fields from code is not an edit by the user.
    pane.serverOrLoginIDChanged();
    EXPECT_EQ(pane.passwordField()->text(), "typed") << "no saved password: the field stays";

    // Switched off first, so that the true value at the end can only come from the pane having
    // found the saved password.
    Settings::standard()->setValue("SavePassword", false);
    pane.setUserName("bob");
    pane.serverOrLoginIDChanged();
    EXPECT_EQ(pane.passwordField()->text(), "bob-secret");
    EXPECT_TRUE(credentials.savePassword()) << "a different saved password switches saving on";
}

TEST_F(Pane, ProvisionsOncePerProcessWhenServerAndLoginAreEmpty)
{
    int asked = 0;
    // Answers at once from inside the request. The port of 0 and the NAT type "NO" are chosen for
    // their conversion: they must be stored as 5222 and 2.
    ProvScoutOperation::setRequester([&](const QString &agent, double timeout, auto reply) {
        ++asked;
        EXPECT_TRUE(agent.startsWith("Tolvanex BQC (Linux) v"));
        EXPECT_EQ(timeout, 15.0) << "the probe's default time-out";
        reply(QVariantMap{{"LoginID", "1234"}, {"ServerName", "pbx.example.com"}, {"ServerPort", 0}, {"SoftPhoneNATType", "NO"}});
    });
    {
        ServerPreferences pane(&credentials, connection);
        // Showing the pane starts the provisioning, as both the server and the login are empty.
        pane.show();
        ASSERT_TRUE(TestSupport::waitUntil([&] { return pane.userName() == "1234"; }));
        EXPECT_EQ(pane.serverName(), "pbx.example.com");
        EXPECT_FALSE(pane.progressViewController()->isVisible());
    }
    Settings *s = Settings::standard();
    EXPECT_EQ(s->stringForKey("UserName"), "1234");
    EXPECT_EQ(s->integerForKey("ServerPort"), 5222);
    // The answer has no "SoftPhoneEnabled": the softphone is switched on (a configuration file would leave it off).
    EXPECT_TRUE(s->contains("SIPEnabled"));
    EXPECT_TRUE(s->boolForKey("SIPEnabled"));
    EXPECT_EQ(s->integerForKey("SIPNATType"), 2);

    // Both fields are empty again, so the condition for provisioning holds once more and only the
    // limit of one run per process prevents a second request.
    s->removeObject("UserName");
    s->removeObject("ServerName");
    ServerPreferences again(&credentials, connection);
    again.show();
    ASSERT_TRUE(TestSupport::drainMainQueue()); // provisioning would be queued by now, and would have asked
    EXPECT_EQ(asked, 1) << "at most once per process";
}

TEST_F(Pane, ProvisioningWithoutAnswerEndsAfterItsTimeOut)
{
    ProvScoutOperation operation;
    // Shortened from the default of 15 seconds, so the operation ends by its time-out soon after
    // the start.
    operation.setTimeout(0.05);
    ProvScoutOperation::setRequester([](const QString &, double, auto) { /* never replies */ });
    operation.start();
    ASSERT_TRUE(TestSupport::waitUntil([&] { return operation.isFinished(); }));
    // A time-out leaves no configuration, so a caller can tell it from an answer.
    EXPECT_FALSE(operation.config());
}

TEST_F(Pane, NoProvisioningWhenOnlyOneFieldIsEmpty)
{
    int asked = 0;
    ProvScoutOperation::setRequester([&](const QString &, double, auto reply) { ++asked; reply(std::nullopt); });
    // The login stays empty because SetUp() removed it. Provisioning needs both fields empty, so a
    // server name alone is enough to prevent it.
    credentials.setServerName(QString("pbx.example.com"));
    ServerPreferences pane(&credentials, connection);
    pane.show();
    // Gives a queued request the chance to run. Without this a count of 0 would prove nothing.
    ASSERT_TRUE(TestSupport::drainMainQueue());
    EXPECT_EQ(asked, 0);
}

TEST_F(Pane, UserDataShowsOnlyWhileConnected)
{
    AccountPreferences account(&credentials, connection);
    EXPECT_TRUE(account.isUserDataHidden());
    post(2);
    EXPECT_FALSE(account.isUserDataHidden());
    EXPECT_FALSE(account.userDataView()->isHidden());
    post(0);
    EXPECT_TRUE(account.userDataView()->isHidden());
    EXPECT_FALSE(account.serverPreferencesViewController()->isHidden());
    EXPECT_FALSE(account.isEdited());
    // Starts as false, so the check fails if the callback is not called, or is called only later.
    // An unedited pane must agree at once.
    bool mayClose = false;
    account.shouldClose([&](bool ok) { mayClose = ok; });
    EXPECT_TRUE(mayClose);
}

TEST(PasswordPrompt, NamesServerAndAccountAndAnswersByButton)
{
    // There is no prompt without both names, as its texts are built from them. Callers have to
    // check the result before using it.
    EXPECT_FALSE(TVXAskForPasswordAlert::create("", "pbx"));
    EXPECT_FALSE(TVXAskForPasswordAlert::create("alice", ""));

    for (const bool logIn : {true, false}) {
        auto prompt = TVXAskForPasswordAlert::create("alice", "pbx.example.com");
        ASSERT_TRUE(prompt);
        EXPECT_EQ(prompt->alert()->text(), "Password for pbx.example.com");
        EXPECT_EQ(prompt->alert()->informativeText(), "Please enter the password for alice@pbx.example.com.");
        prompt->setSavePassword(true);
        // Queued before runModal(), which blocks until the alert ends. The alert's own event loop
        // then runs the lambda, and the variables it refers to are still alive.
        QTimer::singleShot(0, [&] {
            prompt->accessoryViewController()->passwordField()->setText("typed");
            for (QAbstractButton *b : prompt->alert()->buttons()) {
                if (b->text() == (logIn ? "Log In" : "Cancel"))
                    b->click();
            }
        });
        EXPECT_EQ(prompt->runModal(), logIn ? TVXAskForPasswordAlert::LogInResponse : TVXAskForPasswordAlert::CancelResponse);
        // The typed text can be read after Cancel too, so a caller has to decide by the response
        // and not by whether there is a password.
        EXPECT_EQ(prompt->password(), "typed");
        EXPECT_TRUE(prompt->savePassword());
    }
}
