// The one reader of the administrator's dictionary: each entry as the auto-provisioning answer hands it and as a
// configuration file holds it, with the setting it gives or its skipping. The two differ only in the softphone's
// default: on for a provisioning answer, off for a file.
#include "ConfigurationDictionary.h"
#include "PropertyList.h"
#include "Settings.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <limits>

namespace {

using ConfigurationDictionary::Setting;

// Gives the value of the first setting with this key. A missing key gives an invalid variant,
// which the type comparison in the test then reports.
QVariant settingFor(const QList<Setting> &settings, const QString &key)
{
    for (const Setting &setting : settings)
        if (setting.key == key)
            return setting.value;
    return {};
}

} // namespace

TEST(ConfigurationDictionary, EachEntryAsProvisionedAndAsAFileHoldsIt)
{
    // Each text is one character over its bound: a name of 253 and a login of 1023 characters are
    // taken, 254 and 1024 are skipped.
    const QString longName(254, QLatin1Char('a'));
    const QString longLogin(1024, QLatin1Char('1'));
    // One entry per row, with the other entries missing. A wrong type is skipped, never converted:
    // the text "5223" is no port and the number 1 is no switch. Fractions are cut, so 5223.9 gives
    // 5223. NaN and 1e300 have to be turned down before any conversion, since C++ leaves a double
    // outside the integer's range undefined.
    const struct Row {
        const char *key;
        // Several rows repeat one number as int, uint and qlonglong, because the answer may hold
        // any of these types and they must give the same setting.
        QVariant provisioned; // as the provisioning answer hands it; invalid: the entry is missing
        QByteArray file;      // the same in a configuration file; empty: no such form there
        const char *setting;
        QVariant expected; // from either
        // Skipped means present but unusable. A missing entry gives the default without being
        // reported, and so do port 0 and an unknown NAT text such as "yes", while port 70000 or a
        // NAT type given as a number is reported.
        bool skipped;
        // The initialiser lets most rows leave this out. Left invalid, it means that a file gives
        // the same value as a provisioning answer.
        QVariant expectedFromFile = {}; // where a file gives another value than a provisioning answer
    } table[] = {
        {"LoginID", QStringLiteral("2001"), "<string>2001</string>", "UserName", QStringLiteral("2001"), false},
        {"LoginID", QVariant(), "", "UserName", QString(), false},
        {"LoginID", qlonglong(7), "<integer>7</integer>", "UserName", QString(), true},
        {"LoginID", longLogin.left(1023), "<string>" + longLogin.left(1023).toLatin1() + "</string>", "UserName",
         longLogin.left(1023), false},
        {"LoginID", longLogin, "<string>" + longLogin.toLatin1() + "</string>", "UserName", QString(), true},
        {"ServerName", QStringLiteral("pbx.example.com"), "<string>pbx.example.com</string>", "ServerName",
         QStringLiteral("pbx.example.com"), false},
        {"ServerName", longName.left(253), "<string>" + longName.left(253).toLatin1() + "</string>", "ServerName",
         longName.left(253), false},
        {"ServerName", longName, "<string>" + longName.toLatin1() + "</string>", "ServerName", QString(), true},
        {"ServerName", QByteArray("pbx"), "<data>cGJ4</data>", "ServerName", QString(), true},
        {"ServerName", QVariantList{QStringLiteral("pbx")}, "<array><string>pbx</string></array>", "ServerName", QString(), true},
        {"ServerPort", qlonglong(5223), "<integer>5223</integer>", "ServerPort", 5223, false},
        {"ServerPort", int(5223), "", "ServerPort", 5223, false},
        {"ServerPort", uint(5223), "", "ServerPort", 5223, false},
        {"ServerPort", 5223.9, "<real>5223.9</real>", "ServerPort", 5223, false},
        {"ServerPort", 65535, "<integer>65535</integer>", "ServerPort", 65535, false},
        {"ServerPort", QVariant(), "", "ServerPort", 5222, false},
        {"ServerPort", qlonglong(0), "<integer>0</integer>", "ServerPort", 5222, false},
        {"ServerPort", qlonglong(70000), "<integer>70000</integer>", "ServerPort", 5222, true},
        {"ServerPort", qlonglong(-1), "<integer>-1</integer>", "ServerPort", 5222, true},
        {"ServerPort", std::numeric_limits<qulonglong>::max(), "", "ServerPort", 5222, true},
        {"ServerPort", std::numeric_limits<double>::quiet_NaN(), "", "ServerPort", 5222, true},
        {"ServerPort", 1e300, "<real>1e300</real>", "ServerPort", 5222, true},
        {"ServerPort", QStringLiteral("5223"), "<string>5223</string>", "ServerPort", 5222, true},
        {"ServerPort", true, "<true/>", "ServerPort", 5222, true},
        {"SoftPhoneEnabled", true, "<true/>", "SIPEnabled", true, false},
        {"SoftPhoneEnabled", false, "<false/>", "SIPEnabled", false, false},
        // Missing or skipped: on when provisioned, off from a file.
        {"SoftPhoneEnabled", QVariant(), "", "SIPEnabled", true, false, false},
        {"SoftPhoneEnabled", QStringLiteral("true"), "<string>true</string>", "SIPEnabled", true, true, false},
        {"SoftPhoneEnabled", qlonglong(1), "<integer>1</integer>", "SIPEnabled", true, true, false},
        {"SoftPhoneEnabled", QStringLiteral("false"), "<string>false</string>", "SIPEnabled", true, true, false},
        {"SoftPhoneNATType", QStringLiteral("DEFAULT"), "<string>DEFAULT</string>", "SIPNATType", 0, false},
        {"SoftPhoneNATType", QStringLiteral("YES"), "<string>YES</string>", "SIPNATType", 1, false},
        {"SoftPhoneNATType", QStringLiteral("NO"), "<string>NO</string>", "SIPNATType", 2, false},
        {"SoftPhoneNATType", QStringLiteral("yes"), "<string>yes</string>", "SIPNATType", 0, false},
        {"SoftPhoneNATType", QString(), "<string></string>", "SIPNATType", 0, false},
        {"SoftPhoneNATType", QVariant(), "", "SIPNATType", 0, false},
        {"SoftPhoneNATType", qlonglong(1), "<integer>1</integer>", "SIPNATType", 0, true},
    };
    for (const Row &row : table) {
        // The text is cut to 20 characters so the long rows stay readable in a failure, and the
        // type name tells rows of equal text apart, such as 5223 as a number and as a string.
        const std::string name = std::string(row.key) + " = " + row.provisioned.toString().left(20).toStdString() + " (" +
                                 (row.provisioned.isValid() ? row.provisioned.typeName() : "missing") + ")";
        QVariantMap provisioned;
        // A missing entry leaves its key out altogether; a key with an invalid value would be
        // another case.
        if (row.provisioned.isValid())
            provisioned.insert(QString::fromLatin1(row.key), row.provisioned);
        // Validity is tested, not truth: the value false is valid and so does replace the expected
        // one.
        const QVariant fromFile = row.expectedFromFile.isValid() ? row.expectedFromFile : row.expected;
        struct Read {
            const char *path;
            QVariantMap dictionary;
            ConfigurationDictionary::Source source;
            QVariant expected;
        };
        // A provisioning answer; the same entries as a file (the missing entry too, as an empty file).
        std::vector<Read> reads{{"provisioned", provisioned, ConfigurationDictionary::Source::Provisioning, row.expected},
                                {"as a file", provisioned, ConfigurationDictionary::Source::ConfigurationFile, fromFile}};
        // Adds a third read that goes through the real property list parser, which shows that the
        // parsed types are handled like the hand-made ones.
        if (!row.file.isEmpty()) {
            const auto file =
                PropertyList::read("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>" +
                                   QByteArray(row.key) + "</key>" + row.file + "</dict></plist>\n");
            // Fatal, because the value is dereferenced on the next line.
            ASSERT_TRUE(file.value) << name << ": " << file.error.toStdString();
            reads.push_back({"file", file.value->toMap(), ConfigurationDictionary::Source::ConfigurationFile, fromFile});
        }
        for (const Read &read : reads) {
            const char *path = read.path;
            // Fresh for each read, so a key skipped in one read cannot show up in the next.
            QStringList skipped;
            const QList<Setting> settings = ConfigurationDictionary::settings(read.dictionary, read.source, &skipped);
            // The count does not depend on the input: even an empty dictionary gives five
            // settings, the missing ones with their defaults.
            ASSERT_EQ(settings.size(), 5) << name << " " << path;
            const QVariant got = settingFor(settings, QString::fromLatin1(row.setting));
            // Comparing variants may convert between number types, so an int 5223 can equal a
            // qlonglong 5223. The type is therefore checked separately, as it is part of what gets
            // stored.
            EXPECT_EQ(got.userType(), read.expected.userType()) << name << " " << path;
            EXPECT_EQ(got, read.expected) << name << " " << path << ": " << got.toString().toStdString();
            // The skipped list names the dictionary's key, not the setting: SoftPhoneEnabled and
            // not SIPEnabled.
            EXPECT_EQ(skipped, row.skipped ? QStringList{QString::fromLatin1(row.key)} : QStringList()) << name << " " << path;
        }
    }
}

// Written in their order, whatever else the dictionary holds, and on disk at once.
TEST(ConfigurationDictionary, AppliesTheFiveSettingsInOrder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.conf"));
    Settings store(path);
    // Connected before the settings are applied, so it records each write in turn.
    QSignalSpy changed(&store, &Settings::valueChanged);
    // One known entry and one unknown: the other four settings are written from their defaults,
    // and the unknown key goes nowhere.
    const QVariantMap written = ConfigurationDictionary::apply(
        {{QStringLiteral("ServerName"), QStringLiteral("pbx.example.com")}, {QStringLiteral("Other"), 1}},
        ConfigurationDictionary::Source::ConfigurationFile, &store);
    QStringList order;
    // The signal's first argument is the key that changed.
    for (const QList<QVariant> &signal : changed)
        order.append(signal.at(0).toString());
    EXPECT_EQ(order, (QStringList{"UserName", "ServerName", "ServerPort", "SIPEnabled", "SIPNATType"}));
    // The returned map holds what was written, defaults included. The softphone is off here
    // because the source is a file.
    EXPECT_EQ(written, (QVariantMap{{"UserName", QString()},
                                    {"ServerName", "pbx.example.com"},
                                    {"ServerPort", 5222},
                                    {"SIPEnabled", false},
                                    {"SIPNATType", 0}}));
    // Opened on the same path while the first store is still alive, so it finds the value only if
    // applying wrote it out without waiting for that store's end.
    Settings again(path);
    EXPECT_EQ(again.value(QStringLiteral("ServerName")).toString(), QStringLiteral("pbx.example.com"));
    EXPECT_FALSE(again.contains(QStringLiteral("Other")));
}
