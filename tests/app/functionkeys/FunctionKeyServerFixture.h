#pragma once

// The loopback server and the simulator with a function-key controller on the test's connection manager: the
// avatar cache in a folder of the test's own, calls through a call controller without a softphone, and a chat that
// records what the keys hand it.

#include "AvatarLoader.h"
#include "CallController.h"
#include "CallServices.h"
#include "ConnectionTestFixture.h"
#include "PbxModel.h"
#include "PlaceCall.h"
#include "ServiceRegistry.h"
#include "TVXCacheManager.h"
#include "TVXFunctionKeyController.h"
#include "TestSupport.h"
#include "YXPConstants.h"

#include <QTemporaryDir>
#include <QUrl>
#include <optional>

// Records the files the keys hand the chat; reports unread as its count of new messages.
class RecordingChat : public ChatControllerProtocol {
public:
    QList<QPair<QUrl, QString>> sent;
    int unread = 0;
    void sendFile(const QUrl &file, const QString &jabberID) override { sent.append({file, jabberID}); }
    void startChatWith(const QString &, const QString &, bool) override {}
    int newMessagesCount() const override { return unread; }
};

// Records the calls placed, each as "call <number> <source>", "callback <entry>" or "key <key ID>".
class RecordingPlaceCall : public PlaceCallProtocol {
public:
    QStringList calls;
    void PlaceCall(const QString &number, TVXPhoneNumberSource source, const std::optional<QString> &) override
    {
        calls << QStringLiteral("call %1 %2").arg(number).arg(int(source));
    }
    void PlaceCallbackCall(const QString &entry, const std::optional<QString> &) override { calls << "callback " + entry; }
    void PlaceCallWithFunctionKey(const QString &keyID) override { calls << "key " + keyID; }
};

class FunctionKeyServerTest : public ConnectionTest {
protected:
    void SetUp() override
    {
        ConnectionTest::SetUp();
        cache = std::make_unique<TVXCacheManager>(cacheDir.path());
        manager->avatarLoader()->setCacheManager(cache.get());
        controller = std::make_unique<TVXFunctionKeyController>(manager.get());
        calls = std::make_unique<CallController>(manager->YXPModule(), &softphone);
        ServiceRegistry::setCallController(calls.get());
        ServiceRegistry::setChatController(&chat);
    }
    void TearDown() override
    {
        ServiceRegistry::setChatController(nullptr);
        ServiceRegistry::setCallController(nullptr);
        calls.reset();
        controller.reset();
        ConnectionTest::TearDown();
    }
    // Logged in, with the simulator's keys loaded.
    bool connectedWithKeys()
    {
        return loginAndWait().isFulfilled() && TestSupport::waitUntil([&] {
                   return controller->functionKeys().size() == PbxModel::sampleFunctionKeys().size() && !controller->isLoading();
               });
    }

    // The softphone permission, which call drops on keys need, and two calls on the desk phone: one from outside
    // ringing, one with Robin (2002) connected. None when the calls did not come.
    struct TwoCalls {
        QString ringing;
        QString withRobin;
    };
    std::optional<TwoCalls> softphonePermissionWithTwoCalls()
    {
        sim->model().permissions = {YXPPermissionInstantMessaging, YXPPermissionYXIProvScoutisioning};
        manager->setPermissions({YXPPermissionInstantMessaging, YXPPermissionYXIProvScoutisioning});
        const QString phone = QStringLiteral("SIP/2001");
        const TwoCalls sample{sim->scriptIncomingCall(QStringLiteral("0301234567"), {phone}),
                              sim->scriptIncomingCall(QStringLiteral("2002"), {phone}, true)};
        if (!TestSupport::waitUntil([&] { return calls->call(sample.ringing) && calls->call(sample.withRobin); }))
            return std::nullopt;
        sim->scriptAnswer(sample.withRobin, phone);
        if (!TestSupport::waitUntil(
                [&] { return CallProtocol(*calls->call(sample.withRobin)).state() == YXPCallStateConnected; }))
            return std::nullopt;
        return sample;
    }

    QTemporaryDir cacheDir;
    std::unique_ptr<TVXCacheManager> cache;
    std::unique_ptr<TVXFunctionKeyController> controller;
    NoSoftphone softphone;
    std::unique_ptr<CallController> calls;
    RecordingChat chat;
};
