#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <optional>

// An error value: a domain, a code and details. Errors travel by value through completion callbacks and
// rejected promises; they are never thrown.
//
// Errors do not carry their user-facing texts. The texts of a domain (title, explanation, recovery suggestion,
// recovery options, recovery attempter) come on demand from a value provider that the code owning the domain
// registers once; localizedDescription() and friends consult the error's own user info first, then that provider.
class Error {
public:
    // User-info keys.
    static const QString LocalizedDescriptionKey;
    static const QString LocalizedFailureReasonKey;
    static const QString LocalizedRecoverySuggestionKey;
    static const QString LocalizedRecoveryOptionsKey;
    static const QString RecoveryAttempterKey;
    static const QString UnderlyingErrorKey;

    // The domain of errors that do not come from one of our components.
    static const QString GenericDomain;

    Error() = default;
    Error(QString domain, int code, QString description = {}, QVariantMap userInfo = {});

    const QString &domain() const { return m_domain; }
    int code() const { return m_code; }
    const QVariantMap &userInfo() const { return m_userInfo; }

    // The description given at construction, else the domain's localised description, else a generic text.
    QString description() const;
    QString localizedDescription() const { return description(); }
    QString localizedFailureReason() const;
    QString localizedRecoverySuggestion() const;
    QStringList localizedRecoveryOptions() const;
    QVariant recoveryAttempter() const;

    // The user-info value for key, falling back to the domain's value provider.
    QVariant userInfoValue(const QString &key) const;
    std::optional<Error> underlyingError() const;

    bool isNull() const { return m_domain.isEmpty(); }
    bool is(const QString &domain, int code) const { return m_domain == domain && m_code == code; }
    bool operator==(const Error &other) const;

    // "Domain code: description", for logs.
    QString toString() const;

    // Supplies a user-info value of an error of one domain, or an invalid QVariant when it has none.
    using ValueProvider = std::function<QVariant(const Error &error, const QString &key)>;
    // Registers (or with an empty provider, removes) the value provider of a domain. Thread-safe.
    static void setUserInfoValueProvider(const QString &domain, ValueProvider provider);
    static ValueProvider userInfoValueProvider(const QString &domain);

private:
    QString m_domain;
    int m_code = 0;
    QString m_description;
    QVariantMap m_userInfo;
};

Q_DECLARE_METATYPE(Error)
