/*
 * Checks that after CallControlServices::install the ServiceRegistry gives out the same call,
 * conference and CCBS controllers each time, with the call controller on the connection manager's
 * YXP module.
 */
#include "CCBSCallController.h"
#include "CallControlServices.h"
#include "CallController.h"
#include "ConferenceCallController.h"
#include "ConnectionManager.h"
#include "ServiceRegistry.h"

#include <gtest/gtest.h>

TEST(CallControlServices, RegistryMakesEachControllerOnceOnTheConnectionsModule)
{
    CallControlServices::install();
    auto *calls = dynamic_cast<CallController *>(ServiceRegistry::callController());
    // A failed cast gives null and has to stop the test here, since the lines below use calls.
    ASSERT_NE(calls, nullptr);
    EXPECT_EQ(ServiceRegistry::callController(), calls) << "made once";
    EXPECT_EQ(calls->yxpModule(), ServiceRegistry::yxpModule());
    EXPECT_EQ(ServiceRegistry::yxpModule(), ServiceRegistry::connectionManager()->YXPModule());
    EXPECT_FALSE(calls->softPhoneID()) << "no SIP engine plugged in: no softphone";

    auto *rooms = dynamic_cast<ConferenceCallController *>(ServiceRegistry::conferenceCallController());
    auto *ccbs = dynamic_cast<CCBSCallController *>(ServiceRegistry::ccbsCallController());
    ASSERT_NE(rooms, nullptr);
    ASSERT_NE(ccbs, nullptr);
    // Asking a second time must give the same object.
    EXPECT_EQ(ServiceRegistry::conferenceCallController(), rooms);
    EXPECT_EQ(ServiceRegistry::ccbsCallController(), ccbs);
}
