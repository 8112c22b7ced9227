#pragma once

#include <QString>
#include <optional>

// The login data of the user's one server account.
class CredentialsProtocol {
public:
    virtual ~CredentialsProtocol() = default;

    virtual bool savePassword() const = 0;
    virtual void setSavePassword(bool save) = 0;
    virtual std::optional<QString> userName() const = 0;
    virtual void setUserName(const std::optional<QString> &userName) = 0;
    virtual std::optional<QString> serverName() const = 0;
    virtual void setServerName(const std::optional<QString> &serverName) = 0;
    // "<filtered user name>@<server name>", or none when either is missing.
    virtual std::optional<QString> accountName() const = 0;
    virtual std::optional<QString> password() const = 0;
    virtual void setPassword(const std::optional<QString> &password) = 0;
};
