/*
 * Holds the untyped builder's shared behaviour: merging headers, copying the credential, and an
 * execute that does nothing until a subclass overrides it.
 */
#include "RequestBuilder.h"

AnyRequestBuilder::AnyRequestBuilder(ResultType resultType, QString method, QString URLString,
                                     std::optional<QVariantMap> parameters, bool isBody, Headers headers)
    : m_resultType(resultType), m_headers(std::move(headers)), m_parameters(std::move(parameters)), m_isBody(isBody),
      m_method(std::move(method)), m_URLString(std::move(URLString))
{
    // Runs after the members are set, so a custom header replaces a passed one of the same name.
    // During construction this calls the base version, even if a subclass overrides addHeaders.
    addHeaders(TolvanexAPIClientAPI::customHeaders());
}

AnyRequestBuilder::~AnyRequestBuilder() = default;

void AnyRequestBuilder::addHeaders(const Headers &headers)
{
    for (auto it = headers.constBegin(); it != headers.constEnd(); ++it)
        m_headers.insert(it.key(), it.value());
}

void AnyRequestBuilder::execute(AnyCompletion)
{
}

AnyRequestBuilder &AnyRequestBuilder::addHeader(const QString &name, const QString &value)
{
    if (!value.isEmpty())
        m_headers.insert(name, value);
    return *this;
}

AnyRequestBuilder &AnyRequestBuilder::addCredential()
{
    m_credential = TolvanexAPIClientAPI::credential();
    return *this;
}
