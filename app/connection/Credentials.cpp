/*
 * Splits the login data between the settings, the keychain and process memory. The keychain entry
 * is addressed by accountName(), which is derived anew from the current user and server names, so
 * changing either name points to a different entry. SavePassword decides where setPassword()
 * stores, and the mutex guards the in-memory password together with the flag that says the
 * keychain was unavailable.
 */
#include "Credentials.h"

#include "Keychain.h"
#include "Settings.h"
#include "StreamLoginRules.h"

#include <QVariant>

namespace {

const QString Service = QString::fromLatin1(Credentials::KeychainService);

bool isEmpty(const std::optional<QString> &s)
{
    return !s || s->isEmpty();
}

} // namespace

Credentials::Credentials(Settings *settings) : m_settings(settings ? settings : Settings::standard()) {}

std::optional<QString> Credentials::stringSetting(const char *key) const
{
    const QVariant v = m_settings->value(QString::fromLatin1(key));
    // A value of another type reads as none.
    if (v.type() != QVariant::String)
        return std::nullopt;
    return v.toString();
}

// An empty value removes the key, so absent and empty end up the same in the store.
void Credentials::setStringSetting(const char *key, const std::optional<QString> &value)
{
    if (isEmpty(value))
        m_settings->removeObject(QString::fromLatin1(key));
    else
        m_settings->setValue(QString::fromLatin1(key), *value);
}

bool Credentials::savePassword() const
{
    return m_settings->boolForKey(QString::fromLatin1(SavePasswordKey));
}

void Credentials::setSavePassword(bool save)
{
    // setPassword() reads this flag to choose its destination, so set the flag before storing a
    // password.
    m_settings->setValue(QString::fromLatin1(SavePasswordKey), save);
    if (!save) {
        if (const auto account = accountName())
            Keychain::deletePassword(Service, *account);
    }
}

std::optional<QString> Credentials::userName() const
{
    return stringSetting(UserNameKey);
}

void Credentials::setUserName(const std::optional<QString> &userName)
{
    setStringSetting(UserNameKey, userName);
}

std::optional<QString> Credentials::serverName() const
{
    return stringSetting(ServerNameKey);
}

void Credentials::setServerName(const std::optional<QString> &serverName)
{
    setStringSetting(ServerNameKey, serverName);
}

std::optional<QString> Credentials::accountName() const
{
    const auto user = userName();
    const QString filtered = user ? StreamLoginRules::filteredUserNameForUserName(*user) : QString();
    // Checked after filtering, so a user name of which nothing remains counts as missing. A
    // filtered name "anna" and server "pbx" give "anna@pbx".
    if (filtered.isEmpty())
        return std::nullopt;
    const auto server = serverName();
    if (isEmpty(server))
        return std::nullopt;
    return filtered + QLatin1Char('@') + *server;
}

std::optional<QString> Credentials::password() const
{
    if (const auto account = accountName()) {
        const auto item = Keychain::readPassword(Service, *account);
        if (item.status == Keychain::Status::Ok)
            return item.password;
    }
    QMutexLocker lock(&m_mutex);
    // With saving on and a working keychain, a missing entry means no password, and one held in
    // memory from an earlier unsaved session is not offered. The keychain is read before the lock
    // is taken, so a slow read does not block other threads on the mutex.
    if (savePassword() && !m_keychainUnavailable)
        return std::nullopt;
    return m_unsavedPassword;
}

void Credentials::setPassword(const std::optional<QString> &password)
{
    if (savePassword()) {
        const auto account = accountName();
        // Without an account there is no keychain entry to address; user name and server name must
        // be set before a password to be saved.
        if (!account)
            return;
        Keychain::Status status;
        if (isEmpty(password))
            status = Keychain::deletePassword(Service, *account);
        else
            status = Keychain::writePassword(Service, *account, *password);
        // No keychain: keep the password for this process rather than lose it.
        QMutexLocker lock(&m_mutex);
        m_keychainUnavailable = status == Keychain::Status::Unavailable;
        if (m_keychainUnavailable)
            m_unsavedPassword = isEmpty(password) ? std::nullopt : password;
        return;
    }
    QMutexLocker lock(&m_mutex);
    m_unsavedPassword = isEmpty(password) ? std::nullopt : password;
}
