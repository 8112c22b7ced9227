// The request layer without a server: settings and headers, URLs, query items, JSON coding, the error values.
#include "APIHelper.h"
#include "CodableHelper.h"
#include "DefaultAPI.h"
#include "OperationRequest.h"
#include "TestSupport.h"
#include "TolvanexAPIClientAPI.h"
#include "TransportRequestBuilder.h"

#include <QNetworkRequest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// The base path and the custom headers are static settings of the client, shared by all tests of
// the process. Each test therefore starts from the same two values, and a base path that a test
// changes stays in force until the next SetUp replaces it.
class RequestLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TolvanexAPIClientAPI::setBasePath(QStringLiteral("https://pbx.example.com:8443/rest"));
        TolvanexAPIClientAPI::setCustomHeaders({});
    }
    void TearDown() override { TolvanexAPIClientAPI::setCustomHeaders({}); }
};

} // namespace

TEST_F(RequestLayerTest, HeaderPrecedence)
{
    // customHeaders() hands out the shared map itself, so the insert takes effect at once. The
    // order matters: the builder merges the custom headers when it is made, and here "B" wins over
    // the "A" passed to the operation.
    TolvanexAPIClientAPI::customHeaders().insert(QStringLiteral("authToken"), QStringLiteral("B"));
    auto builder = DefaultAPI::shared().logoutWithRequestBuilder(QStringLiteral("A"));
    EXPECT_EQ(builder->headers().value(QStringLiteral("authToken")), QStringLiteral("B"))
        << "a custom header beats the operation's";
    // The builder holds its own copy of the merged headers, so it keeps "B" after the shared entry
    // is gone. A builder made afterwards finds no custom value and carries the operation's own
    // "abc".
    TolvanexAPIClientAPI::customHeaders().remove(QStringLiteral("authToken"));
    EXPECT_EQ(builder->headers().value(QStringLiteral("authToken")), QStringLiteral("B"))
        << "later changes do not reach a builder";
    EXPECT_EQ(DefaultAPI::shared().logoutWithRequestBuilder(QStringLiteral("abc"))->headers().value(QStringLiteral("authToken")),
              QStringLiteral("abc"));

    // An empty value neither adds a header nor clears one that is there: X-Empty stays absent and
    // authToken stays "B". A value with text replaces the old one, which makes "C" the result
    // below, even though "B" came from the custom headers.
    builder.addHeader(QStringLiteral("X-Empty"), QString());
    builder.addHeader(QStringLiteral("authToken"), QString());
    EXPECT_FALSE(builder->headers().contains(QStringLiteral("X-Empty")));
    EXPECT_EQ(builder->headers().value(QStringLiteral("authToken")), QStringLiteral("B"));
    builder.addHeader(QStringLiteral("authToken"), QStringLiteral("C"));
    EXPECT_EQ(builder->headers().value(QStringLiteral("authToken")), QStringLiteral("C"));

    // The factory returns a function that makes the builder, hence the second pair of parentheses.
    // The static cast has no run-time check and relies on the factory making a
    // TransportRequestBuilder; it is needed to reach buildHeaders(), which gives the final headers
    // without sending anything.
    auto transport = std::static_pointer_cast<TransportRequestBuilder>(TransportRequestBuilderFactory().getNonDecodableBuilder()(
        ResultType::of<Void>(), QStringLiteral("GET"), QStringLiteral("https://x/"), std::nullopt, false,
        {{QStringLiteral("User-Agent"), QStringLiteral("mine")}}));
    // The final set joins the client's defaults with the builder's own headers. User-Agent is
    // given here and keeps "mine", while Accept-Language was not given and so has to come from the
    // defaults.
    const auto built = transport->buildHeaders();
    EXPECT_EQ(built.value(QStringLiteral("User-Agent")), QStringLiteral("mine")) << "the builder beats the client's defaults";
    EXPECT_TRUE(built.contains(QStringLiteral("Accept-Language")));
}

TEST_F(RequestLayerTest, URLsOfOperations)
{
    auto &api = DefaultAPI::shared();
    const QString base = TolvanexAPIClientAPI::basePath();
    // The URLs are built while this table is initialised, so they use the base path from SetUp and
    // not the ones set further down. Path and query follow different rules: in a path text a slash
    // stays and a question mark is encoded, so "a b/c?d" becomes a%20b/c%3Fd; in a query value &,
    // =, + and # are encoded, so "a&b=c+d#e" stays one item, a%26b%3Dc%2Bd%23e.
    struct Case {
        const char *name;
        QString url;
        QString expected;
    } cases[] = {
        {"no query, no ?", api.getContactListWithRequestBuilder()->URLString(), base + "/contacts"},
        {"negative id", api.getUserWithRequestBuilder(-1)->URLString(), base + "/users/-1"},
        {"id in the middle", api.deleteAvatarWithRequestBuilder(42)->URLString(), base + "/users/42/avatar"},
        {"space, question mark, slash", api.getContactWithRequestBuilder(QStringLiteral("a b/c?d"))->URLString(),
         base + "/contacts/a%20b/c%3Fd"},
        {"braces are not placeholders",
         api.getFunctionKeyWithRequestBuilder(QStringLiteral("{keyId}"), QStringLiteral("7"))->URLString(),
         base + "/functionkeysets/%7BkeyId%7D/7"},
        {"non-ASCII as UTF-8", api.getTagWithRequestBuilder(QStringLiteral("Bü;"))->URLString(),
         base + "/contacts/tags/B%C3%BC%3B"},
        {"list joined with commas", api.getContactListWithRequestBuilder(std::nullopt, QStringList{"a", "b"})->URLString(),
         base + "/contacts?tags=a,b"},
        {"empty list still sent", api.getContactListWithRequestBuilder(std::nullopt, QStringList{})->URLString(),
         base + "/contacts?tags="},
        {"false is sent", api.updatePermissionForUsersWithRequestBuilder(7, false, {})->URLString(),
         base + "/permissions/7/users?granted=false"},
        {"query values cannot add items", api.getUsersWithRequestBuilder(QStringLiteral("a&b=c+d#e"))->URLString(),
         base + "/users?searchTerm=a%26b%3Dc%2Bd%23e"},
        {"trailing slash kept", api.listPhoneNumberAssignmentWithRequestBuilder(42)->URLString(),
         base + "/users/42/phonenumberconfig/phonenumbers/"},
        // A given text is sent even when it is Qt's null string; only a left-out argument is absent.
        {"empty optional text sent", api.getUsersWithRequestBuilder(QString())->URLString(), base + "/users?searchTerm="},
        {"empty required text sent", api.putFunctionKeySetOnPhoneWithRequestBuilder(QStringLiteral("0"), QString())->URLString(),
         base + "/functionkeysets/0/phone?phone="},
        {"empty list element kept",
         api.getContactListWithRequestBuilder(std::nullopt, QStringList{"a", QString(), "b"})->URLString(),
         base + "/contacts?tags=a,,b"},
    };
    for (const auto &c : cases) {
        // Adds the row's name to a failure message, because the expectation below has the same
        // source line for all rows.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.url, c.expected);
    }
    // Nothing is normalised when the two parts are joined: a base path ending in a slash and a
    // path starting with one give "rest//users/me". Whoever sets the base path decides about the
    // slash.
    TolvanexAPIClientAPI::setBasePath(QStringLiteral("https://pbx.example.com/rest/"));
    EXPECT_EQ(api.usersMeGetWithRequestBuilder()->URLString(), QStringLiteral("https://pbx.example.com/rest//users/me"))
        << "base path and path are joined as they are";
    // The bracket opens an IPv6 host that is never closed, so the text does not parse as a URL.
    // The search term "x" is then left out instead of being appended to something that cannot hold
    // a query, and the plain text of base and path comes back.
    TolvanexAPIClientAPI::setBasePath(QStringLiteral("http://[bad"));
    EXPECT_EQ(api.getUsersWithRequestBuilder(QStringLiteral("x"))->URLString(), QStringLiteral("http://[bad/users"))
        << "an unparsable URL is kept, without query";
}

TEST_F(RequestLayerTest, BuildersOfOperations)
{
    auto &api = DefaultAPI::shared();
    // The kind of builder has to agree with the kind of result. A Decodable or Url result needs
    // the decodable builder, an Empty result must not have it. The dynamic casts work on pointers,
    // so a mismatch gives null and a failed expectation instead of an exception.
    const auto get = api.getUserWithRequestBuilder(1);
    EXPECT_EQ(get->method(), QStringLiteral("GET"));
    EXPECT_FALSE(get->isBody());
    EXPECT_FALSE(get->parameters());
    EXPECT_EQ(get->resultType().kind, ResultType::Kind::Decodable);
    EXPECT_TRUE(dynamic_cast<TransportDecodableRequestBuilder *>(&get.builder()));
    const auto put = api.putPhoneConfigWithRequestBuilder(1);
    EXPECT_EQ(put->method(), QStringLiteral("PUT"));
    EXPECT_FALSE(put->isBody()) << "putPhoneConfig sends no body";
    EXPECT_EQ(put->resultType().kind, ResultType::Kind::Empty);
    EXPECT_FALSE(dynamic_cast<TransportDecodableRequestBuilder *>(&put.builder()));
    const auto avatar = api.getAvatarWithRequestBuilder(1);
    EXPECT_EQ(avatar->resultType().kind, ResultType::Kind::Url);
    EXPECT_TRUE(dynamic_cast<TransportDecodableRequestBuilder *>(&avatar.builder())) << "a URL result is decoded from JSON";
    // An empty list is still a body: the parameters exist and hold the JSON text of an empty array
    // under JSONDataKey. That differs from putPhoneConfig above, which has no body at all. The
    // assertion has to come first, since the next statement dereferences the optional.
    const auto empty = api.deletePhoneNumberAssignmentsWithRequestBuilder(1, {});
    ASSERT_TRUE(empty->parameters());
    EXPECT_EQ(nlohmann::json::parse(empty->parameters()->value(QString::fromLatin1(JSONDataKey)).toByteArray().toStdString()),
              nlohmann::json::array());
}

TEST_F(RequestLayerTest, ASubclassReplacesTheRequestOfAllThreeForms)
{
    // getUser is inherited and knows nothing of this class, so it can reach the override only by a
    // virtual call. The override passes a changed ID on to the base class, as a real subclass
    // could, and counts how often it was asked.
    class Subclass : public DefaultAPI {
    public:
        int builds = 0;
        RequestBuilder<User::Ptr> getUserWithRequestBuilder(qint64 userID) override
        {
            ++builds;
            return DefaultAPI::getUserWithRequestBuilder(userID + 1000);
        }
    } api;
    TolvanexAPIClientAPI::setBasePath(QStringLiteral("http://127.0.0.1:1/rest")); // nothing listens: the calls fail fast
    auto promise = api.getUser(1);
    bool completed = false;
    // The promise form and the callback form each build one request, which makes two. The count is
    // read before any waiting, so the builder has to be made inside the call itself and not later
    // from the event loop.
    api.getUser(1, [&](const auto &, const auto &) { completed = true; });
    EXPECT_EQ(api.builds, 2);
    // How the calls end does not matter, only that they do. Both are waited for because the
    // callback writes to a local variable and must have run before this function returns.
    EXPECT_TRUE(TestSupport::waitFor(promise, 30000));
    EXPECT_TRUE(TestSupport::waitUntil([&] { return completed; }, 30000));
}

TEST_F(RequestLayerTest, ThePlainBuilderNeverCompletes)
{
    bool called = false;
    AnyRequestBuilder builder(ResultType::of<Void>(), QStringLiteral("GET"), QStringLiteral("https://x/"), std::nullopt, false);
    // A completion could be queued on the main thread and not run inside execute(). Draining the
    // queue first gives it that chance; without this step a false flag would prove nothing.
    builder.execute([&](auto, auto) { called = true; });
    ASSERT_TRUE(TestSupport::drainMainQueue());
    EXPECT_FALSE(called);
}

TEST_F(RequestLayerTest, APIHelperTables)
{
    // A null QVariant stands for a left-out argument. When nothing remains after dropping these,
    // the helpers return no value instead of an empty container, so callers can tell "nothing to
    // send" by testing the optional. With "b" set to 1, just that entry is left.
    EXPECT_FALSE(APIHelper::mapValuesToQueryItems({{"a", QVariant()}, {"b", QVariant()}}));
    EXPECT_FALSE(APIHelper::rejectNil({{"a", QVariant()}}));
    EXPECT_EQ(APIHelper::rejectNil({{"a", QVariant()}, {"b", 1}}), (QVariantMap{{"b", 1}}));
    EXPECT_FALSE(APIHelper::convertBoolToString(std::nullopt));
    // Booleans turn into the texts "true" and "false", since a query carries text. Other values
    // pass through as they are: the number 3 is still a number here and not "3".
    EXPECT_EQ(APIHelper::convertBoolToString(QVariantMap{{"t", true}, {"n", 3}}), (QVariantMap{{"t", "true"}, {"n", 3}}));
    // The items come out in key order, flag, list, mixed, n, and not in the order written here.
    // Null elements inside a list are dropped, so "a", null, 2 becomes "a,2", whereas an empty
    // text in a list keeps its place, as the "a,,b" row of the URL test shows.
    const auto items = APIHelper::mapValuesToQueryItems({{"list", QStringList{"x", "y"}},
                                                         {"flag", true},
                                                         {"n", qlonglong(-5)},
                                                         {"mixed", QVariantList{"a", QVariant(), 2}},
                                                         {"gone", QVariant()}});
    ASSERT_TRUE(items);
    EXPECT_EQ(*items, (QList<URLQueryItem>{{"flag", "true"}, {"list", "x,y"}, {"mixed", "a,2"}, {"n", "-5"}}));
    // Headers follow the same rule for null values, but the result is a map of plain texts and no
    // longer of variants.
    EXPECT_EQ(APIHelper::rejectNilHeaders({{"authToken", "abc"}, {"none", QVariant()}}),
              (QMap<QString, QString>{{"authToken", "abc"}}));
}

TEST_F(RequestLayerTest, DotSegments)
{
    // A dot segment is a whole part between slashes, or at either end, that is exactly "." or
    // "..". URL handling removes such parts, so an ID of "../a" would address a different resource
    // from the one the path template names.
    for (const char *bad : {".", "..", "../a", "a/..", "a/./b", "/.."})
        EXPECT_TRUE(OperationRequest::hasDotSegment(QString::fromLatin1(bad))) << bad;
    // Dots inside a longer name are ordinary characters, which is why "..." and "a.." pass. The
    // text is examined as it stands and not percent-decoded, so "%2e%2e" is no dot segment here.
    for (const char *good : {"a.b", "...", ".a", "a..", "a/b", "%2e%2e", ""})
        EXPECT_FALSE(OperationRequest::hasDotSegment(QString::fromLatin1(good))) << good;
}

TEST_F(RequestLayerTest, DatesAndBytes)
{
    // The last argument of QTime is milliseconds: 42 has to be written as .042, padded to three
    // digits, and not as .42.
    const QDateTime instant(QDate(2019, 3, 5), QTime(14, 7, 9, 42), Qt::UTC);
    const auto encoded = CodableHelper::encode(instant);
    ASSERT_TRUE(encoded.data);
    EXPECT_EQ(*encoded.data, QByteArray("\"2019-03-05T14:07:09.042Z\""));
    // 15:07:09.042 at one hour ahead of UTC is 14:07:09.042 UTC. QDateTime compares points in
    // time, so the two are equal although their offsets differ.
    EXPECT_EQ(CodableHelper::decode<QDateTime>("\"2019-03-05T15:07:09.042+01:00\"").decodableObj, instant);
    EXPECT_TRUE(CodableHelper::decode<QDateTime>("\"2019-03-05T14:07:09Z\"").error) << "three fraction digits are required";
    // 30 February fits the pattern but is no date. It has to be reported as an error and not
    // rolled over into March.
    EXPECT_TRUE(CodableHelper::decode<QDateTime>("\"2019-02-30T14:07:09.000Z\"").error);
    // Bytes travel as a base64 text in JSON: 01 02 becomes AQI=, with the one padding character
    // kept. Asterisks are outside the base64 alphabet, and decoding them gives an error instead of
    // empty bytes.
    EXPECT_EQ(CodableHelper::encode(QByteArray("\x01\x02")).data, QByteArray("\"AQI=\""));
    EXPECT_EQ(CodableHelper::decode<QByteArray>("\"AQI=\"").decodableObj, QByteArray("\x01\x02"));
    EXPECT_TRUE(CodableHelper::decode<QByteArray>("\"***\"").error);
    Configuration::setDateFormat(QStringLiteral("yyyy"));
    EXPECT_EQ(*CodableHelper::encode(instant).data, QByteArray("\"2019-03-05T14:07:09.042Z\"")) << "the setting is read nowhere";
}

TEST_F(RequestLayerTest, DecodeAndEncodeReportFailuresAsValues)
{
    // No exception may leave the decoder. Each of these texts, the empty one included, gives a
    // result without an object but with an error in the decoding domain. The error is asserted
    // before it is dereferenced, since otherwise a missing one would end the whole run.
    for (const char *text : {"", "not json", "{", "[1,", "\"unterminated"}) {
        const auto result = CodableHelper::decode<User::Ptr>(QByteArray(text));
        EXPECT_FALSE(result.decodableObj) << text;
        ASSERT_TRUE(result.error) << text;
        EXPECT_EQ(result.error->domain(), DecodingError::Domain);
    }
    // One bad element fails the whole list: the "a" before the null is not handed out as a partial
    // result.
    EXPECT_TRUE(CodableHelper::decode<QStringList>("[\"a\", null]").error) << "a plain list of texts refuses null";
    EXPECT_EQ(CodableHelper::decode<QStringList>("[\"a\", \"b\"]").decodableObj, (QStringList{"a", "b"}));
    // This is 2^64 - 1, above the largest qint64 of 2^63 - 1. Plain conversion would wrap it to
    // -1, so it has to be an error.
    EXPECT_TRUE(CodableHelper::decode<qint64>("18446744073709551615").error);
    // The opening and closing brackets match, so unlike "[1," above this text is not merely cut
    // short. A decoder that called itself once per level would need 5000 nested calls.
    const auto deep = QByteArray(5000, '[') + QByteArray(5000, ']');
    EXPECT_TRUE(CodableHelper::decode<QStringList>(deep).error) << "deep nesting is refused, not recursed into";

    const auto tag = Tag::decode(nlohmann::json{{"name", "VIP"}, {"id", "t-9"}});
    ASSERT_TRUE(tag);
    // The second argument picks the layout: false writes one line, true indents and so contains
    // line breaks.
    EXPECT_FALSE(CodableHelper::encode(tag, false).data->contains('\n'));
    EXPECT_TRUE(CodableHelper::encode(tag, true).data->contains('\n'));
    // An empty URL and a null model pointer have no JSON form. Both are errors and are not written
    // as JSON null.
    EXPECT_TRUE(CodableHelper::encode(QUrl()).error);
    EXPECT_TRUE(CodableHelper::encode(Tag::Ptr()).error);
}

TEST_F(RequestLayerTest, BodyParameterMaps)
{
    // A left-out body gives no map at all, which later means a request without a body.
    EXPECT_FALSE(JSONEncodingHelper::encodingParameters(std::optional<Tag::Ptr>()));
    const auto tag = Tag::decode(nlohmann::json{{"name", "VIP"}});
    // The map has a single entry, the finished JSON bytes, and they are the indented form. The
    // body is therefore fixed here, before any request exists.
    const auto map = JSONEncodingHelper::encodingParameters(tag);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->keys(), QStringList{QString::fromLatin1(JSONDataKey)});
    EXPECT_EQ(map->value(JSONDataKey).toByteArray(), *CodableHelper::encode(tag, true).data);
    // A failed encoding still gives a map, with the error under its own key. That keeps it apart
    // from the case above: without the entry, a body that could not be written would look like a
    // request that has none.
    const auto failed = JSONEncodingHelper::encodingParameters(QUrl());
    ASSERT_TRUE(failed);
    EXPECT_TRUE(failed->contains(QString::fromLatin1(JSONEncodingErrorKey)));

    // Empty bytes, missing bytes and a null variant are treated alike, as no body.
    EXPECT_FALSE(JSONDataEncoding::encodingParameters(QByteArray()));
    EXPECT_FALSE(JSONDataEncoding::encodingParameters(std::nullopt));
    EXPECT_FALSE(JSONEncodingHelper::encodingParameters(QVariant()));
    // The number is 2^53 + 1, the first whole number a double cannot hold; a detour through double
    // would give 9007199254740992. simplified() folds the line breaks and indentation into single
    // spaces so that the text can be compared.
    EXPECT_EQ(JSONEncodingHelper::encodingParameters(QVariant(QVariantMap{{"n", qlonglong(9007199254740993)}}))
                  ->value(JSONDataKey)
                  .toByteArray()
                  .simplified(),
              QByteArray("{ \"n\": 9007199254740993 }"));

    // A body is written when JSONDataKey holds a byte array with content. The type counts as well:
    // the text "{}" is ignored while the bytes "{}" are sent. The content type follows the body,
    // so a request without one gets no such header.
    struct Case {
        const char *name;
        std::optional<QVariantMap> parameters;
        bool body;
    } cases[] = {
        {"no parameters", std::nullopt, false},
        {"empty bytes", QVariantMap{{JSONDataKey, QByteArray()}}, false},
        {"text instead of bytes", QVariantMap{{JSONDataKey, QStringLiteral("{}")}}, false},
        {"bytes", QVariantMap{{JSONDataKey, QByteArray("{}")}}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Request and body are new for each row, because a header or bytes left by an earlier row
        // would hide a wrong result.
        QNetworkRequest request;
        QByteArray body;
        JSONDataEncoding::encode(request, body, c.parameters);
        EXPECT_EQ(!body.isEmpty(), c.body);
        EXPECT_EQ(request.hasRawHeader("Content-Type"), c.body);
    }
    // A content type already set wins over the JSON default, and the lookup ignores case: the
    // header is set in lower case and read back capitalised. The body is written all the same.
    QNetworkRequest plain;
    plain.setRawHeader("content-type", "text/plain");
    QByteArray body;
    JSONDataEncoding::encode(plain, body, QVariantMap{{JSONDataKey, QByteArray("{}")}});
    EXPECT_EQ(plain.rawHeader("Content-Type"), QByteArray("text/plain"));
    EXPECT_EQ(body, QByteArray("{}"));
}

TEST_F(RequestLayerTest, ErrorResponseTravelsAsAnError)
{
    // toError() packs the whole response into a general Error whose own code is 0. The HTTP status
    // 401 and the inner code 204 are not lost, but they have to be fetched back with from();
    // reading code() of the outer error tells neither.
    const ErrorResponse response{401, QByteArray("{\"message\":\"no\"}"), Error(QStringLiteral("QNetworkReply"), 204)};
    const Error error = response.toError();
    EXPECT_EQ(error.domain(), QStringLiteral("TolvanexAPIClient.ErrorResponse"));
    EXPECT_EQ(error.code(), 0);
    const auto back = ErrorResponse::from(error);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->status, 401);
    EXPECT_EQ(back->data, response.data);
    EXPECT_EQ(back->error.code(), 204);
    // An error of another domain was not packed this way, so there is no response to give back.
    EXPECT_FALSE(ErrorResponse::from(Error(QStringLiteral("other"), 1)));
    // A rejected promise carries the packed response along, so a caller can still find the status
    // 401 in the promise's error.
    const Promise<void> rejected = Promise<void>::rejected(error);
    EXPECT_EQ(ErrorResponse::from(*rejected.error())->status, 401);
}

TEST_F(RequestLayerTest, FileNamesFromContentDisposition)
{
    // The header, once trimmed, has to begin with filename=, so the usual "attachment;" form gives
    // no name. Text from the next semicolon on is cut off. Of a path just the last part counts,
    // after a slash or a backslash: "../../etc/passwd" gives "passwd". If that part is empty or
    // "..", there is no name.
    struct Case {
        std::optional<QString> header;
        std::optional<QString> name;
    } cases[] = {
        {QStringLiteral("filename=\"a b.png\""), QStringLiteral("a b.png")},
        {QStringLiteral(" filename=plain.txt ; size=3"), QStringLiteral("plain.txt")},
        {QStringLiteral("attachment; filename=\"x.png\""), std::nullopt},
        {QStringLiteral("filename=\"../../etc/passwd\""), QStringLiteral("passwd")},
        {QStringLiteral("filename=\"..\\\\..\\\\win.ini\""), QStringLiteral("win.ini")},
        {QStringLiteral("filename=\"..\""), std::nullopt},
        {QStringLiteral("filename=\"dir/\""), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TransportRequestBuilder::fileName(c.header), c.name)
            << c.header.value_or(QStringLiteral("(none)")).toStdString();
}
