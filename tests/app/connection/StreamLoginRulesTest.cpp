#include "StreamLoginRules.h"

#include <gtest/gtest.h>

using namespace StreamLoginRules;

TEST(StreamLoginRules, FiltersDomainPartsOffTheTypedName)
{
    const std::vector<std::pair<QString, QString>> cases = {
        {"CORP\\alice@pbx.example.com", "alice"},
        {"alice@pbx.example.com", "alice"},
        {"a@b@c", "a"},
        {"CORP\\SUB\\alice", "alice"},
        {"alice", "alice"},
        {"", ""},
        {"trailing\\", ""},
        {"@host", ""},
    };
    for (const auto &[typed, expected] : cases)
        EXPECT_EQ(filteredUserNameForUserName(typed), expected) << typed.toStdString();
}

TEST(StreamLoginRules, OnlyANumericLoginTypedAsIsUsesTheDigest)
{
    struct Case {
        QString userPart;
        QString setting;
        bool obscured;
    };
    const std::vector<Case> cases = {
        {"1234", "1234", true},
        {"1234", "1234@pbx", false},     // typed with a domain part
        {"1234", "CORP\\1234", false},   // typed with a Windows domain
        {"12a34", "12a34", false},
        {"alice", "alice", false},
        {"a1234", "a1234", false},
        {"", "", true},
        {"1234", "01234", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(shouldUseObscuredPassword(c.userPart, c.setting), c.obscured) << c.userPart.toStdString() << " / " << c.setting.toStdString();
}

TEST(StreamLoginRules, DigestFormIsStableLowercaseHex)
{
    EXPECT_EQ(obscuredPassword("1234", "secret"),
              "b6d180654e2fd4434a6be2f2a013dafb97e4d459ffdf5264ec9e546aab68af854bcb2c7b7998f0ed00a6ce46c0ae1ba26731be7319c8b7644ec26d979787a195");
    EXPECT_EQ(obscuredPassword("4711", QString::fromUtf8("pässwörd")),
              "9f4c7492cdba2a305b8780b309b114e49b35045744d76ad0283df8f149b8a89407e33f6a7304fb3b8c3b1ef14b8979f0dbf36e3425e050c1a997b0848894e0e1")
        << "UTF-8 bytes are hashed";
    EXPECT_EQ(passwordForAuthentication("1234", "secret", "1234"), obscuredPassword("1234", "secret"));
    EXPECT_EQ(passwordForAuthentication("alice", "secret", "alice"), "secret");
}

TEST(StreamLoginRules, PrimaryMacIsColonSeparatedLowercaseOrNone)
{
    const auto mac = TVXPrimaryMACAddress();
    if (mac) {
        EXPECT_EQ(mac->size(), 17);
        EXPECT_EQ(*mac, mac->toLower());
        EXPECT_EQ(mac->count(':'), 5);
    }
}
