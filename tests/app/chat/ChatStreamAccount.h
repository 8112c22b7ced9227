#pragma once

// alice's chat account on a loopback server, shared by the chat stream tests and the chat bench: while it lives her
// password is the program's credentials, the server's certificate is trusted and the settings point the chat stream
// at her account with archiving on. No test framework here, so a benchmark can use it too.
#include "ChatConstants.h"
#include "CredentialsProtocol.h"
#include "ProsodyServer.h"
#include "ServiceRegistry.h"
#include "Settings.h"

#include <QSslConfiguration>

class ChatStreamPassword : public CredentialsProtocol {
public:
    bool savePassword() const override { return true; }
    void setSavePassword(bool) override {}
    std::optional<QString> userName() const override { return QStringLiteral("alice"); }
    void setUserName(const std::optional<QString> &) override {}
    std::optional<QString> serverName() const override { return QStringLiteral("localhost"); }
    void setServerName(const std::optional<QString> &) override {}
    std::optional<QString> accountName() const override { return QStringLiteral("alice@localhost"); }
    std::optional<QString> password() const override { return QStringLiteral("secret-alice"); }
    void setPassword(const std::optional<QString> &) override {}
};

class ChatStreamAccount {
public:
    ChatStreamAccount(const ProsodyServer &server, Settings &settings)
    {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(server.certificates());
        QSslConfiguration::setDefaultConfiguration(ssl);
        ServiceRegistry::setCredentials(&m_password);
        settings.setValue(QString::fromLatin1(ChatConstants::UserNameKey), QStringLiteral("alice"));
        settings.setValue(QString::fromLatin1(ChatConstants::ServerNameKey), QStringLiteral("localhost"));
        settings.setValue(QString::fromLatin1(ChatConstants::ServerPortKey), server.ports().c2s);
        settings.setValue(QString::fromLatin1(ChatConstants::MessageArchivingKey), true);
    }
    ~ChatStreamAccount() { ServiceRegistry::setCredentials(nullptr); }
    ChatStreamAccount(const ChatStreamAccount &) = delete;
    ChatStreamAccount &operator=(const ChatStreamAccount &) = delete;

private:
    ChatStreamPassword m_password;
};
