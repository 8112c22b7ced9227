#pragma once

#include "ConnectionSettingsKeys.h"

#include "CredentialsProtocol.h"

#include <QMutex>

class Settings;

// User name and server in the settings (UserName, ServerName), the password in the keychain (service
// "Tolvanex", account accountName()) when SavePassword is on, else in memory for this process only.
// Nothing is cached: every read goes to the settings and the keychain at that moment.
//
// When the keychain is unavailable (no Secret Service), a password to be saved is kept in memory instead
// and the process asks again next time; it is never written anywhere in the clear.
class Credentials : public CredentialsProtocol {
public:
    static constexpr const char *KeychainService = "Tolvanex";
    static constexpr const char *UserNameKey = ConnectionSettingsKeys::UserName;
    static constexpr const char *ServerNameKey = ConnectionSettingsKeys::ServerName;
    static constexpr const char *SavePasswordKey = ConnectionSettingsKeys::SavePassword;

    // settings: the store to use; the standard one when null.
    explicit Credentials(Settings *settings = nullptr);

    bool savePassword() const override;
    void setSavePassword(bool save) override;
    std::optional<QString> userName() const override;
    void setUserName(const std::optional<QString> &userName) override;
    std::optional<QString> serverName() const override;
    void setServerName(const std::optional<QString> &serverName) override;
    std::optional<QString> accountName() const override;
    std::optional<QString> password() const override;
    void setPassword(const std::optional<QString> &password) override;

private:
    std::optional<QString> stringSetting(const char *key) const;
    void setStringSetting(const char *key, const std::optional<QString> &value);

    Settings *m_settings;
    mutable QMutex m_mutex;
    std::optional<QString> m_unsavedPassword;
    // Set when the keychain failed to take a password that was to be saved.
    bool m_keychainUnavailable = false;
};
