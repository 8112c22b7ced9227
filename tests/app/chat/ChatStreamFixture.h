#pragma once

// The chat controller of the stream tests: a fresh settings file and SQLite archive in a temporary folder, alice's
// account on the loopback server (which the test file installs with ProsodyEnvironment::install), the server's
// certificate trusted, archiving on and an injectable clock. The archive module's control file is set before each
// test and cleared after it.
#include "ChatConstants.h"
#include "CredentialsProtocol.h"
#include "ProsodyEnvironment.h"
#include "ServiceRegistry.h"
#include "Settings.h"
#include "TVXChatWindowController.h"
#include "TVXMessageArchivingCoreDataStorage.h"
#include "TestSupport.h"

#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QXmppClient.h>
#include <QXmppLogger.h>
#include <gtest/gtest.h>
#include <memory>

class ChatStreamPassword : public CredentialsProtocol {
public:
    bool savePassword() const override { return true; }
    void setSavePassword(bool) override {}
    std::optional<QString> userName() const override { return QStringLiteral("alice"); }
    void setUserName(const std::optional<QString> &) override {}
    std::optional<QString> serverName() const override { return QStringLiteral("localhost"); }
    void setServerName(const std::optional<QString> &) override {}
    std::optional<QString> accountName() const override { return QStringLiteral("alice@localhost"); }
    std::optional<QString> password() const override { return QStringLiteral("secret-alice"); }
    void setPassword(const std::optional<QString> &) override {}
};

class ChatStreamTest : public ::testing::Test {
protected:
    // archiveControl: what the server's archive download serves during the test (JSON of its control file).
    explicit ChatStreamTest(QByteArray archiveControl = R"({"mam": false})") : m_archiveControl(std::move(archiveControl)) {}

    QTemporaryDir dir;
    Settings settings{dir.filePath(QStringLiteral("settings.conf"))};
    TVXMessageArchivingCoreDataStorage storage{dir.filePath(QStringLiteral("archive.sqlite"))};
    ChatStreamPassword password;
    std::unique_ptr<TVXChatWindowController> chat;
    QDateTime clock = QDateTime::currentDateTimeUtc();

    void SetUp() override
    {
        ASSERT_TRUE(ProsodyEnvironment::server().setArchiveControl(m_archiveControl));
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(ProsodyEnvironment::server().certificates());
        QSslConfiguration::setDefaultConfiguration(ssl);
        ServiceRegistry::setCredentials(&password);
        settings.setValue(QString::fromLatin1(ChatConstants::UserNameKey), QStringLiteral("alice"));
        settings.setValue(QString::fromLatin1(ChatConstants::ServerNameKey), QStringLiteral("localhost"));
        settings.setValue(QString::fromLatin1(ChatConstants::ServerPortKey), ProsodyEnvironment::server().ports().c2s);
        settings.setValue(QString::fromLatin1(ChatConstants::MessageArchivingKey), true);
        storage.setPersistent(true);
        chat = std::make_unique<TVXChatWindowController>(&settings, &storage);
        chat->setClock([this] { return clock; });
        if (qEnvironmentVariableIsSet("XMPP_LOG"))
            chat->stream()->logger()->setLoggingType(QXmppLogger::StdoutLogging);
    }
    void TearDown() override
    {
        chat.reset();
        ServiceRegistry::setCredentials(nullptr);
        ProsodyEnvironment::server().setArchiveControl("{}");
    }
    // Connects and waits for the authentication (the archive sync of this stream exists from then on).
    bool logIn()
    {
        chat->connect();
        return TestSupport::waitUntil([&] { return chat->isAuthenticated() && chat->archiveSync(); }, 20000);
    }

private:
    QByteArray m_archiveControl;
};
