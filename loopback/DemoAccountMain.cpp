// tolvanex-demo-account CONFIGURATION-FILE: sets up the client's account for the local demo the way a user's
// configuration arrives: imports the configuration file into the client's settings (TOLVANEX_HOME), and stores
// the password read from standard input in the keychain. Exits 3 when no keychain is available, or when the keychain
// would ask the user first (no unlocked default keyring): the demo then hands the password to the client itself.
// tolvanex-demo-account --without-keychain CONFIGURATION-FILE: imports the configuration file only, with the password
// kept out of the keychain (SavePassword off), and touches no keyring.
// tolvanex-demo-account --check-keyring: exits 0 when the session's keyring is usable without a question, else 3.
#include "ConfigurationDictionary.h"
#include "ConfigurationFile.h"
#include "Credentials.h"
#include "Keychain.h"
#include "Settings.h"
#include "SettingsKeys.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTextStream>
#include <cstdio>

namespace {

constexpr int NoUsableKeychain = 3;
constexpr int BusTimeoutMs = 5000;

// Whether the session's Secret Service has an unlocked default collection, found out without a call that could
// create a collection or ask anything (only ReadAlias and a property read). why: what is missing.
bool keyringUsable(QString *why)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        *why = QStringLiteral("no session bus");
        return false;
    }
    const QString service = QStringLiteral("org.freedesktop.secrets");
    const auto running = bus.interface()->isServiceRegistered(service);
    if (!running.isValid() || !running.value()) {
        *why = QStringLiteral("no Secret Service is running");
        return false;
    }
    QDBusMessage readAlias =
        QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/secrets"),
                                       QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
    readAlias << QStringLiteral("default");
    const QDBusMessage alias = bus.call(readAlias, QDBus::Block, BusTimeoutMs);
    const QString collection = alias.type() == QDBusMessage::ReplyMessage && !alias.arguments().isEmpty()
                                   ? qdbus_cast<QDBusObjectPath>(alias.arguments().first()).path()
                                   : QString();
    if (collection.isEmpty() || collection == QLatin1String("/")) {
        *why = QStringLiteral("no default keyring");
        return false;
    }
    QDBusMessage getLocked = QDBusMessage::createMethodCall(
        service, collection, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    getLocked << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusMessage locked = bus.call(getLocked, QDBus::Block, BusTimeoutMs);
    if (locked.type() != QDBusMessage::ReplyMessage || locked.arguments().isEmpty()) {
        *why = QStringLiteral("the default keyring does not say whether it is locked");
        return false;
    }
    if (qdbus_cast<QDBusVariant>(locked.arguments().first()).variant().toBool()) {
        *why = QStringLiteral("the default keyring is locked");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QString why;
    if (argc == 2 && QByteArray(argv[1]) == "--check-keyring") {
        if (keyringUsable(&why))
            return 0;
        std::fprintf(stderr, "No usable keyring: %s\n", qPrintable(why));
        return NoUsableKeychain;
    }
    const bool withoutKeychain = argc == 3 && QByteArray(argv[1]) == "--without-keychain";
    if (argc != 2 && !withoutKeychain) {
        std::fprintf(stderr,
                     "usage: %s CONFIGURATION-FILE < password | %s --without-keychain CONFIGURATION-FILE | %s --check-keyring\n",
                     argv[0], argv[0], argv[0]);
        return 2;
    }
    const char *file = argv[argc - 1];
    const auto config = ConfigurationFile::read(QString::fromLocal8Bit(file));
    if (!config.dictionary) {
        std::fprintf(stderr, "%s: %s\n", file, qPrintable(config.error));
        return 1;
    }
    const auto importConfiguration = [&config] {
        Settings *settings = Settings::standard();
        ConfigurationDictionary::apply(*config.dictionary, ConfigurationDictionary::Source::ConfigurationFile, settings);
        settings->setValue(SettingsKeys::AutoLogin, true);
        settings->setValue(SettingsKeys::AutoStart, false);
        settings->setValue(SettingsKeys::SplashScreen, false);
        return settings;
    };
    if (withoutKeychain) {
        Settings *settings = importConfiguration();
        settings->setValue(QString::fromLatin1(Credentials::SavePasswordKey), false);
        settings->sync();
        return 0;
    }
    const QString password = QTextStream(stdin).readLine();
    // Writing to a keyring that is missing or locked would wait for the user's answer to a password dialog.
    if (!keyringUsable(&why)) {
        std::fprintf(stderr, "No usable keyring: %s\n", qPrintable(why));
        return NoUsableKeychain;
    }
    Settings *settings = importConfiguration();

    Credentials credentials(settings);
    credentials.setSavePassword(true);
    const auto account = credentials.accountName();
    if (!account ||
        Keychain::writePassword(QString::fromLatin1(Credentials::KeychainService), *account, password) != Keychain::Status::Ok)
        return NoUsableKeychain;
    settings->sync();
    return 0;
}
