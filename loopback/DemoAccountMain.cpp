// tolvanex-demo-account CONFIGURATION-FILE: sets up the client's account for the local demo the way a user's
// configuration arrives: imports the configuration file into the client's settings (TOLVANEX_HOME), and stores
// the password read from standard input in the keychain. Exits 3 when no keychain is available.
#include "ConfigurationDictionary.h"
#include "ConfigurationFile.h"
#include "Credentials.h"
#include "Keychain.h"
#include "Settings.h"
#include "SettingsKeys.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CONFIGURATION-FILE < password\n", argv[0]);
        return 2;
    }
    const auto config = ConfigurationFile::read(QString::fromLocal8Bit(argv[1]));
    if (!config.dictionary) {
        std::fprintf(stderr, "%s: %s\n", argv[1], qPrintable(config.error));
        return 1;
    }
    const QString password = QTextStream(stdin).readLine();
    Settings *settings = Settings::standard();
    ConfigurationDictionary::apply(*config.dictionary, settings);
    settings->setValue(SettingsKeys::AutoLogin, true);
    settings->setValue(SettingsKeys::AutoStart, false);
    settings->setValue(SettingsKeys::SplashScreen, false);

    Credentials credentials(settings);
    credentials.setSavePassword(true);
    const auto account = credentials.accountName();
    if (!account ||
        Keychain::writePassword(QString::fromLatin1(Credentials::KeychainService), *account, password) != Keychain::Status::Ok)
        return 3;
    settings->sync();
    return 0;
}
