#pragma once

// The chat controller of the stream tests: a fresh settings file and SQLite archive in a temporary folder, alice's
// account on the loopback server (which the test file installs with ProsodyEnvironment::install), the server's
// certificate trusted, archiving on and an injectable clock. The archive module's control file is set before each
// test and cleared after it.
#include "ChatStreamAccount.h"
#include "ProsodyEnvironment.h"
#include "Settings.h"
#include "TVXChatWindowController.h"
#include "TVXMessageArchivingCoreDataStorage.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <QXmppClient.h>
#include <QXmppLogger.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

class ChatStreamTest : public ::testing::Test {
protected:
    // archiveControl: what the server's archive download serves during the test (JSON of its control file).
    explicit ChatStreamTest(QByteArray archiveControl = R"({"mam": false})") : m_archiveControl(std::move(archiveControl)) {}

    QTemporaryDir dir;
    Settings settings{dir.filePath(QStringLiteral("settings.conf"))};
    TVXMessageArchivingCoreDataStorage storage{dir.filePath(QStringLiteral("archive.sqlite"))};
    std::optional<ChatStreamAccount> account;
    std::unique_ptr<TVXChatWindowController> chat;
    QDateTime clock = QDateTime::currentDateTimeUtc();

    void SetUp() override
    {
        ASSERT_TRUE(ProsodyEnvironment::server().setArchiveControl(m_archiveControl));
        account.emplace(ProsodyEnvironment::server(), settings);
        storage.setPersistent(true);
        chat = std::make_unique<TVXChatWindowController>(&settings, &storage);
        chat->setClock([this] { return clock; });
        if (qEnvironmentVariableIsSet("XMPP_LOG"))
            chat->stream()->logger()->setLoggingType(QXmppLogger::StdoutLogging);
    }
    void TearDown() override
    {
        chat.reset();
        account.reset();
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
