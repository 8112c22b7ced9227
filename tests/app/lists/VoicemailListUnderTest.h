#pragma once

#include "ConnectionManager.h"
#include "PbxSimulator.h"
#include "Settings.h"
#include "TVXVoicemailListViewController.h"
#include "TestSupport.h"
#include "YXPConstants.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

// The voicemail list of a desk that logs in, with the simulator's first voicemail shown in its inbox, and the playback
// errors the view presented, in order.
struct VoicemailListUnderTest {
    std::unique_ptr<TVXVoicemailListViewController> view;
    std::shared_ptr<TVXRecording> voicemail;
    QList<Error> errors;

    // Makes the view (its clock an hour after the first voicemail came in), logs in and waits for the voicemail.
    ::testing::AssertionResult open(ConnectionManager *manager, PbxSimulator *sim, const std::function<bool()> &logIn)
    {
        const QDateTime received = sim->model().voicemailList.value(0).value(YXPVoicemailListEntryKeyStartTime).toDateTime();
        view = std::make_unique<TVXVoicemailListViewController>(manager, Settings::standard());
        view->setClock([received] { return received.addSecs(3600); });
        QObject::connect(view.get(), &TVXVoicemailListViewController::playbackErrorPresented,
                         [this](const Error &error) { errors.append(error); });
        if (!logIn())
            return ::testing::AssertionFailure() << "the login failed";
        if (!TestSupport::waitUntil([&] { return view->entries().size() == 1; }))
            return ::testing::AssertionFailure() << "the voicemail did not arrive";
        voicemail = std::dynamic_pointer_cast<TVXRecording>(view->entries().first());
        if (!voicemail)
            return ::testing::AssertionFailure() << "the entry is no recording";
        return ::testing::AssertionSuccess();
    }
};
