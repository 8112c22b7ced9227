// The generated wire constants: complete, unique, and spelled as the server spells them.
#include "YXPConstants.h"

#include <QSet>
#include <gtest/gtest.h>

// Pins the generated constants in two ways: this test checks the table as a whole, by its size and
// by the uniqueness of its names, and the next one compares chosen constants with literal wire
// text. Only names must be unique here, so two constants may share one wire value.
TEST(YXPConstants, TableIsCompleteAndNamesAreUnique)
{
    EXPECT_EQ(YXPConstantCount, 432); // 383 record keys and values, 16 domains, 6 events, 26 transfer, the domain
    QSet<QString> names;
    for (const auto &[name, value] : YXPConstantTable) {
        EXPECT_FALSE(names.contains(QString::fromLatin1(name))) << name;
        names.insert(QString::fromLatin1(name));
    }
}

TEST(YXPConstants, WireSpellingsAreKeptAsTheServerUsesThem)
{
    // The literals are typed out separately from the generated constants. Irregular forms are
    // deliberate expectations: fax has "folderRestrictions" where voicemail has
    // "folderRestriction", so tidying either one fails the test.
    const struct {
        const QString &constant;
        const char *wire;
    } cases[] = {
        {YXPMessageWaitingIndicationInfoKeyMessageWaitingIndication, "messageWatingIndication"},
        {YXPSoftPhoneNATTypteNo, "NO"},
        {YXPPermissionYXIProvScoutisioning, "yxi_provscoutisioning"},
        {YXPVoicemailListFolderPrivate, "Private"},
        {YXPFaxListKeyFolderRestriction, "folderRestrictions"},
        {YXPVoicemailListKeyFolderRestriction, "folderRestriction"},
        {YXPMonitorListEntryKeyMonitorTimeStart, "monitortimestart"},
        {YXPContactInfoKeyEmail, "eMail"},
        {YXPSoftPhoneConfigKeyRealm, "sipIP"},
        {YXPCallCDREvents, "yxp.v30.events.callcdr"},
        {TVXConnectionResetMethodNameKey, "yxp.v30.events.connection.reset"},
        {TVXFileTransferHashMethodSHA, "SHA"},
        {YXPErrorDomain, "com.tolvanex.YXP"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.constant, QString::fromLatin1(c.wire));
}
