#pragma once

#include "../rest/RESTFacadeFixture.h"

#include <QDateTime>

// The facade's fixture with the conference data of the connection's user (REST user 7, Sam Doe): numbers of service
// 1, the configuration's mail body, and conferences stored by helpers below.
class ConferencesTest : public RESTFacadeTest {
protected:
    void beforeLogin() override
    {
        // The connection's user is Sam Doe; Jonas Kraft has no number for conferences.
        PbxUser *sam = restModel.users().find(UserID);
        ASSERT_NE(sam, nullptr);
        sam->setName(QStringLiteral("Sam Doe"));
        PbxUser *jonas = restModel.users().find(2);
        ASSERT_NE(jonas, nullptr);
        jonas->internalNumber = QStringLiteral("202");
        restModel.data["phoneNumberAssignments"]["2"] = nlohmann::json::array();
        restModel.data["phoneNumbers"].push_back({{"id", 501}, {"number", "2000"}, {"type", "INTERNAL"}});
        restModel.data["phoneNumbers"].push_back({{"id", 502}, {"number", "110"}, {"type", "INTERNAL"}});
        restModel.data["phoneNumbers"].push_back({{"id", 503}, {"number", "220"}, {"type", "INTERNAL"}});
        restModel.data["phoneNumberAssignments"]["7"] = {{{"accountId", UserID}, {"phoneNumberId", 501}, {"serviceId", 1}},
                                                         {{"accountId", UserID}, {"phoneNumberId", 88}, {"serviceId", 2}},
                                                         {{"accountId", UserID}, {"phoneNumberId", 502}, {"serviceId", 1}},
                                                         {{"accountId", UserID}, {"phoneNumberId", 503}, {"serviceId", 1}}};
        restModel.data["managedConferences"]["7"] = nlohmann::json::array();
    }

    // A stored conference of a user; starts at the given milliseconds.
    nlohmann::json &storeConference(qint64 owner, qint64 conferenceID, const char *name, qint64 startTime, bool active = false,
                                    bool readonly = false)
    {
        nlohmann::json &list = restModel.data["managedConferences"][std::to_string(owner)];
        if (!list.is_array())
            list = nlohmann::json::array();
        list.push_back({{"conferenceId", conferenceID},
                        {"eMailBody", "Join us"},
                        {"name", name},
                        {"occurrence", "EVERYWEEK"},
                        {"participants",
                         {{{"callOnStart", true},
                           {"displayName", "Sam Doe"},
                           {"eMailAddress", "sam.doe@example.com"},
                           {"isModerator", true},
                           {"participantId", 9001},
                           {"phoneNumber", "2001"},
                           {"userId", UserID}},
                          {{"callOnStart", false},
                           {"displayName", "Guest"},
                           {"isModerator", false},
                           {"phoneNumber", "+49 30 555123"},
                           {"userId", 0}}}},
                        {"startTime", startTime},
                        {"isActive", active},
                        {"isReadonly", readonly}});
        return list.back();
    }

    static qint64 nowMillis() { return QDateTime::currentMSecsSinceEpoch(); }

    // The users of the server other than the connection's: those the Users tab offers.
    int otherUsers() const
    {
        int others = 0;
        for (const PbxUser &user : restModel.users().all())
            others += user.id != UserID ? 1 : 0;
        return others;
    }

    // The requests below /rest whose path starts with prefix.
    QStringList requestsTo(const QString &prefix) const
    {
        QStringList matching;
        for (const QString &entry : requestLog())
            if (entry.section(QLatin1Char(' '), 1).startsWith(prefix))
                matching.append(entry);
        return matching;
    }
};
