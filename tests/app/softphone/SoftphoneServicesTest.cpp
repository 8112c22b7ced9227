/*
 * Checks that the softphone service and the call control service, once both are installed, work on
 * one shared SIP controller. Settings written through the registry's object are read back from the
 * shared controller, call control holds that same object, and a state set through the ring tone
 * controller reaches the softphone's ringer. The controller belongs to the process, so the steps
 * run in order and the shutdown comes last.
 */
#include "SoftphoneServices.h"
#include "CallControlServices.h"
#include "CallController.h"
#include "RingToneController.h"
#include "ServiceRegistry.h"
#include "TVXRinger.h"
#include "TVXSIPController.h"

#include <gtest/gtest.h>

TEST(SoftphoneServices, RegistryHandsTheSharedControllerToConnectionAndCallControl)
{
    SoftphoneServices::install();
    CallControlServices::install();

    auto *sip = dynamic_cast<SIPControllerServices *>(ServiceRegistry::sipController());
    ASSERT_NE(sip, nullptr);
    EXPECT_EQ(sip->controller(), TVXSIPController::sharedSIPController());

    sip->setServer("pbx.example.com");
    sip->setPort(5061);
    sip->setUserName(QString("2001-soft"));
    EXPECT_EQ(TVXSIPController::sharedSIPController()->server(), "pbx.example.com");
    EXPECT_EQ(TVXSIPController::sharedSIPController()->port(), 5061u);
    EXPECT_EQ(sip->userName(), QString("2001-soft"));
    sip->setUserName(std::nullopt);
    EXPECT_FALSE(sip->userName()) << "no account: no user";
    EXPECT_TRUE(sip->SIPCalls().isEmpty());
    EXPECT_FALSE(sip->SIPCallWithID("nope"));

    auto *calls = dynamic_cast<CallController *>(ServiceRegistry::callController());
    ASSERT_NE(calls, nullptr);
    // The cast brings the concrete object to the interface call control works with, so both sides
    // compare as the same pointer type.
    EXPECT_EQ(calls->sipController(), static_cast<SIPCallControlProtocol *>(sip)) << "call control drives the real softphone";
    // Ringing softphone calls ring on the softphone's ringer.
    auto *ringer = dynamic_cast<RingerServices *>(calls->ringToneController()->ringer());
    ASSERT_NE(ringer, nullptr);
    ringer->setState(2);
    EXPECT_EQ(ringer->ringer()->state(), TVXRinger::Internal);
    ringer->setState(0);

    // The engine made at first use stops before the process ends, also while it is still starting.
    SoftphoneServices::shutdown();
    EXPECT_TRUE(TVXSIPController::sharedSIPController()->isShutDown());
}
