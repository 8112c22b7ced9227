/*
 * Checks where an Error finds its texts: what the error itself carries wins over the provider set
 * for its domain, and a generic text comes last. An underlying error travels in the same user
 * info.
 */
#include "Error.h"

#include <gtest/gtest.h>

namespace {

const QString Domain = QStringLiteral("com.tolvanex.TestDomain");

} // namespace

TEST(Error, TextsComeFromTheDomainProviderUnlessTheErrorCarriesThem)
{
    // Answers for code 1 only. An invalid QVariant means there is nothing for that key, as for the
    // failure reason below.
    Error::setUserInfoValueProvider(Domain, [](const Error &e, const QString &key) -> QVariant {
        if (e.code() != 1)
            return {};
        if (key == Error::LocalizedDescriptionKey)
            return QStringLiteral("Not compatible");
        if (key == Error::LocalizedRecoveryOptionsKey)
            return QStringList{"Open Preferences", "Cancel"};
        return {};
    });

    const Error provided(Domain, 1);
    EXPECT_EQ(provided.localizedDescription(), "Not compatible");
    EXPECT_EQ(provided.localizedRecoveryOptions(), (QStringList{"Open Preferences", "Cancel"}));
    EXPECT_TRUE(provided.localizedFailureReason().isEmpty());

    // The provider has a description for code 1 too, so this shows which of the two wins.
    const Error own(Domain, 1, {}, {{Error::LocalizedDescriptionKey, "Own text"}});
    EXPECT_EQ(own.localizedDescription(), "Own text");

    const Error explicitText(Domain, 1, "Given");
    EXPECT_EQ(explicitText.description(), "Given");

    const Error otherCode(Domain, 2);
    EXPECT_TRUE(otherCode.description().contains("2")) << "a generic text, never empty";

    // An empty function takes the provider away again; it is set per domain through a static call
    // and would otherwise outlast this test.
    Error::setUserInfoValueProvider(Domain, {});
    EXPECT_NE(Error(Domain, 1).description(), "Not compatible");
}

TEST(Error, CarriesItsUnderlyingError)
{
    const Error cause(Domain, 5, "cause");
    const Error wrapped(Domain, 256, {}, {{Error::UnderlyingErrorKey, QVariant::fromValue(cause)}});
    ASSERT_TRUE(wrapped.underlyingError());
    EXPECT_EQ(*wrapped.underlyingError(), cause);
    EXPECT_FALSE(cause.underlyingError());
    EXPECT_TRUE(wrapped.is(Domain, 256));
    EXPECT_TRUE(Error().isNull());
}
