// Runs inside a private D-Bus session with an unlocked, empty keyring (tests/env/with-keyring), and once
// more without any Secret Service (the NoKeychain cases).
#include "Credentials.h"
#include "Keychain.h"
#include "Settings.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The members depend on each other in declaration order: the settings file lies in the temporary
// folder and the credentials use those settings. The keyring, unlike the file, is shared by the
// tests, so each test has its own user name and does not meet another's item.
class CredentialsStore : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Settings settings{dir.filePath("settings.conf")};
    Credentials credentials{&settings};

    // Reads the keyring past Credentials, to show what was really stored. A status other than Ok
    // becomes none, so a missing item and a missing keyring look alike here.
    static std::optional<QString> keychainItem(const QString &account)
    {
        const auto r = Keychain::readPassword(Credentials::KeychainService, account);
        return r.status == Keychain::Status::Ok ? std::optional<QString>(r.password) : std::nullopt;
    }
};

} // namespace

TEST_F(CredentialsStore, AccountNameUsesTheFilteredUserName)
{
    credentials.setUserName(QString("CORP\\alice@corp.example"));
    EXPECT_FALSE(credentials.accountName()) << "no server yet";
    credentials.setServerName(QString("pbx.example.com"));
    EXPECT_EQ(credentials.accountName(), QString("alice@pbx.example.com"));
    EXPECT_EQ(credentials.userName(), QString("CORP\\alice@corp.example")) << "stored as typed";

    credentials.setServerName(QString(""));
    EXPECT_FALSE(settings.contains("ServerName")) << "empty removes the key";
    settings.setValue("UserName", 42);
    EXPECT_FALSE(credentials.userName()) << "a value of another type reads as none";
}

TEST_F(CredentialsStore, UnsavedPasswordLivesInMemoryOnly)
{
    credentials.setUserName(QString("bob"));
    credentials.setServerName(QString("pbx.example.com"));
    credentials.setPassword(QString("s3cret"));
    EXPECT_EQ(credentials.password(), QString("s3cret"));
    EXPECT_FALSE(keychainItem("bob@pbx.example.com"));
    // Writes pending changes to disk first; otherwise the search below could miss a password that
    // is still waiting to be written.
    settings.sync();
    QFile file(settings.fileName());
    file.open(QIODevice::ReadOnly);
    EXPECT_FALSE(file.readAll().contains("s3cret"));
    credentials.setPassword(QString(""));
    EXPECT_FALSE(credentials.password());
}

TEST_F(CredentialsStore, SavedPasswordGoesToTheKeychainOfItsAccount)
{
    credentials.setUserName(QString("carol"));
    credentials.setServerName(QString("pbx.example.com"));
    credentials.setSavePassword(true);
    credentials.setPassword(QString("kept"));
    EXPECT_EQ(keychainItem("carol@pbx.example.com"), QString("kept"));
    EXPECT_EQ(credentials.password(), QString("kept"));

    // Another account's item is untouched by switching saving off for this one.
    ASSERT_EQ(Keychain::writePassword(Credentials::KeychainService, "other@pbx.example.com", "x"), Keychain::Status::Ok);
    // Switching saving off deletes the item and does not move the password to memory, so
    // password() has nothing left to return.
    credentials.setSavePassword(false);
    EXPECT_FALSE(keychainItem("carol@pbx.example.com"));
    EXPECT_EQ(keychainItem("other@pbx.example.com"), QString("x"));
    EXPECT_FALSE(credentials.password());
}

TEST_F(CredentialsStore, KeychainItemWinsOverTheUnsavedPassword)
{
    credentials.setUserName(QString("dave"));
    credentials.setServerName(QString("pbx.example.com"));
    // Written directly to the keyring while saving is off: password() looks there first whatever
    // the switch says, and falls back to memory when there is no item.
    ASSERT_EQ(Keychain::writePassword(Credentials::KeychainService, "dave@pbx.example.com", "from keychain"), Keychain::Status::Ok);
    credentials.setPassword(QString("in memory"));
    EXPECT_EQ(credentials.password(), QString("from keychain"));
}

TEST_F(CredentialsStore, SwitchingSavingOnIgnoresTheUnsavedPasswordUntilWrittenAgain)
{
    credentials.setUserName(QString("erin"));
    credentials.setServerName(QString("pbx.example.com"));
    credentials.setPassword(QString("typed"));
    // From here on a password in memory no longer counts. It is not carried over to the keyring,
    // so the user's password reads as none until setPassword() is called again.
    credentials.setSavePassword(true);
    EXPECT_FALSE(credentials.password());
    credentials.setPassword(QString("typed"));
    EXPECT_EQ(credentials.password(), QString("typed"));

    // Without a server there is no account name and so no key for a keyring item.
    credentials.setServerName(std::nullopt);
    credentials.setPassword(QString("dropped"));
    EXPECT_FALSE(credentials.password()) << "no account name while saving: the password is dropped";
}

// Does without the fixture because it needs the opposite surroundings: no Secret Service at all.
// The password then stays readable through memory although saving is on, and must not reach the
// settings file instead.
TEST(NoKeychain, PasswordToBeSavedIsKeptInMemoryNotInTheClear)
{
    QTemporaryDir dir;
    Settings settings(dir.filePath("settings.conf"));
    Credentials credentials(&settings);
    credentials.setUserName(QString("frank"));
    credentials.setServerName(QString("pbx.example.com"));
    credentials.setSavePassword(true);
    // Tells an unreachable keyring from one that lacks the item. With a working keyring the rest
    // would prove nothing about the fallback, so the test stops here.
    ASSERT_EQ(Keychain::readPassword(Credentials::KeychainService, "frank@pbx.example.com").status, Keychain::Status::Unavailable);
    credentials.setPassword(QString("asked"));
    EXPECT_EQ(credentials.password(), QString("asked"));
    settings.sync();
    QFile file(settings.fileName());
    file.open(QIODevice::ReadOnly);
    EXPECT_FALSE(file.readAll().contains("asked"));
}
