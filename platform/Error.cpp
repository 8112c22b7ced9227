/*
 * Answers what an error says about itself from two places: the map it carries, then a callback
 * registered for its domain in a process-wide registry guarded by a mutex. userInfoValue() is the
 * path that joins the two, and the text accessors convert what it returns, so an absent value ends
 * as an empty string or list. underlyingError() and operator== look only at the data the error
 * itself holds.
 */
#include "Error.h"
#include "ErrorDetails.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

const QString Error::LocalizedDescriptionKey = QStringLiteral("NSLocalizedDescription");
const QString Error::LocalizedFailureReasonKey = QStringLiteral("NSLocalizedFailureReason");
const QString Error::LocalizedRecoverySuggestionKey = QStringLiteral("NSLocalizedRecoverySuggestion");
const QString Error::LocalizedRecoveryOptionsKey = QStringLiteral("NSLocalizedRecoveryOptions");
const QString Error::RecoveryAttempterKey = QStringLiteral("NSRecoveryAttempter");
const QString Error::UnderlyingErrorKey = QStringLiteral("NSUnderlyingError");
const QString ErrorDebugDescriptionKey = QStringLiteral("TVXDebugDescription");
const QString Error::GenericDomain = QStringLiteral("com.tolvanex.Error");

namespace {

struct ProviderRegistry {
    QMutex mutex;
    QHash<QString, Error::ValueProvider> providers;
};

// Built at the first call, so a provider can be registered during static initialisation of another
// file.
ProviderRegistry &registry()
{
    static ProviderRegistry r;
    return r;
}

} // namespace

Error::Error(QString domain, int code, QString description, QVariantMap userInfo)
    : m_domain(std::move(domain)), m_code(code), m_description(std::move(description)), m_userInfo(std::move(userInfo))
{
    // Runs once per process, at the first use of this constructor; the default constructor does
    // not register the type.
    static const int registered = qRegisterMetaType<Error>("Error");
    Q_UNUSED(registered)
}

void Error::setUserInfoValueProvider(const QString &domain, ValueProvider provider)
{
    auto &r = registry();
    QMutexLocker lock(&r.mutex);
    if (provider)
        r.providers.insert(domain, std::move(provider));
    else
        r.providers.remove(domain);
}

Error::ValueProvider Error::userInfoValueProvider(const QString &domain)
{
    auto &r = registry();
    QMutexLocker lock(&r.mutex);
    // Returns a copy, so the lock is released before the provider runs and a provider may itself
    // use the registry. An unknown domain gives an empty function.
    return r.providers.value(domain);
}

QVariant Error::userInfoValue(const QString &key) const
{
    // A key that is present wins even when its value is empty or invalid; the provider is asked
    // only when the key is absent.
    const auto it = m_userInfo.constFind(key);
    if (it != m_userInfo.constEnd())
        return it.value();
    // The provider must not ask this error for the same key again, or the two would call each
    // other without end.
    if (const auto provider = userInfoValueProvider(m_domain))
        return provider(*this, key);
    return {};
}

QString Error::description() const
{
    if (!m_description.isEmpty())
        return m_description;
    const QString text = userInfoValue(LocalizedDescriptionKey).toString();
    if (!text.isEmpty())
        return text;
    // Domain "com.tolvanex.Error" with code 5 ends in "(com.tolvanex.Error error 5.)".
    return QStringLiteral("The operation couldn’t be completed. (%1 error %2.)").arg(m_domain).arg(m_code);
}

QString Error::localizedFailureReason() const
{
    return userInfoValue(LocalizedFailureReasonKey).toString();
}

QString Error::localizedRecoverySuggestion() const
{
    return userInfoValue(LocalizedRecoverySuggestionKey).toString();
}

QStringList Error::localizedRecoveryOptions() const
{
    return userInfoValue(LocalizedRecoveryOptionsKey).toStringList();
}

QVariant Error::recoveryAttempter() const
{
    return userInfoValue(RecoveryAttempterKey);
}

std::optional<Error> Error::underlyingError() const
{
    const QVariant v = m_userInfo.value(UnderlyingErrorKey);
    // An absent key yields an invalid QVariant, which does not convert, so it gives nullopt just
    // as a value of an unrelated type does.
    if (v.canConvert<Error>())
        return v.value<Error>();
    return std::nullopt;
}

bool Error::operator==(const Error &other) const
{
    return m_domain == other.m_domain && m_code == other.m_code && m_description == other.m_description &&
           m_userInfo == other.m_userInfo;
}

QString Error::toString() const
{
    const QString text = QStringLiteral("%1 %2: %3").arg(m_domain).arg(m_code).arg(description());
    const QString details = userInfoValue(ErrorDebugDescriptionKey).toString();
    // The details are joined on after the formatting, so a "%1" inside them stays as it is.
    return details.isEmpty() ? text : text + QStringLiteral(" (") + details + QLatin1Char(')');
}
