// The three fixture tables: realistic server samples of every model (round trip), bodies that must not decode
// (kind and path of the error), and bodies whose re-encoded form differs from the input (nulls, 12.0, null list
// elements).
#include "RestFixtures.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

const char *kindName(DecodingError::Kind kind)
{
    switch (kind) {
    case DecodingError::Kind::DataCorrupted:
        return "dataCorrupted";
    case DecodingError::Kind::KeyNotFound:
        return "keyNotFound";
    case DecodingError::Kind::ValueNotFound:
        return "valueNotFound";
    case DecodingError::Kind::TypeMismatch:
        return "typeMismatch";
    }
    return "?";
}

} // namespace

TEST(RestModelFixtures, EveryModelHasASampleAndEverySampleSurvivesDecodeEncodeAndCopy)
{
    const json samples = readFixture("models.json");
    ASSERT_TRUE(samples.is_object());
    for (const auto &[name, coder] : modelCoders())
        EXPECT_TRUE(samples.contains(name)) << name << " has no sample";

    for (auto it = samples.begin(); it != samples.end(); ++it) {
        auto coder = modelCoders().find(it.key());
        ASSERT_NE(coder, modelCoders().end()) << it.key();
        for (const json &sample : it.value()) {
            SCOPED_TRACE(it.key() + " " + sample.dump());
            DecodingError error;
            const auto encoded = coder->second.roundTrip(sample, &error);
            ASSERT_TRUE(encoded) << error.codingPath.toStdString() << ": " << error.debugDescription.toStdString();
            EXPECT_EQ(*encoded, sample);
            EXPECT_EQ(coder->second.copyRoundTrip(sample), sample);
        }
        // The same samples as one list answer.
        EXPECT_EQ(coder->second.listRoundTrip(it.value(), nullptr), it.value()) << it.key();
    }
}

// The text written straight from the fields is the text of the JSON value encode() builds, byte for byte: every
// sample alone and as a list, and every body that is written back in another form, compact and indented.
TEST(RestModelFixtures, TheTextWrittenFromTheFieldsIsTheDumpOfTheEncodedValue)
{
    const json samples = readFixture("models.json");
    const json normalised = readFixture("normalise.json");
    ASSERT_TRUE(samples.is_object());
    ASSERT_TRUE(normalised.is_array());
    std::vector<std::tuple<std::string, json, bool>> bodies;
    for (auto it = samples.begin(); it != samples.end(); ++it) {
        for (const json &sample : it.value())
            bodies.emplace_back(it.key(), sample, false);
        bodies.emplace_back(it.key(), it.value(), true);
        bodies.emplace_back(it.key(), json::array(), true);
    }
    for (const json &row : normalised)
        bodies.emplace_back(row[0].get<std::string>(), row[1], false);
    for (const auto &[model, body, list] : bodies) {
        for (const bool pretty : {false, true}) {
            SCOPED_TRACE(model + (list ? " list " : " ") + (pretty ? "indented " : "compact ") + body.dump());
            const auto texts = modelCoders().at(model).texts(body, list, pretty);
            ASSERT_TRUE(texts);
            EXPECT_EQ(texts->first, texts->second);
        }
    }
}

TEST(RestModelFixtures, BadBodiesFailWithTheKindAndPathOfTheFirstBadMember)
{
    const json rows = readFixture("decode-errors.json");
    const json samples = readFixture("models.json");
    ASSERT_TRUE(rows.is_array());
    for (const json &row : rows) {
        SCOPED_TRACE(row.dump());
        const auto &coder = modelCoders().at(row[0].get<std::string>());
        DecodingError error;
        EXPECT_FALSE(coder.roundTrip(row[1], &error));
        EXPECT_STREQ(kindName(error.kind), row[2].get<std::string>().c_str());
        EXPECT_EQ(error.codingPath.toStdString(), row[3].get<std::string>());
        EXPECT_FALSE(error.debugDescription.isEmpty());

        // Inside a list answer the whole list fails, and the path starts with the element's position.
        const json &sample = samples.at(row[0].get<std::string>()).at(0);
        DecodingError listError;
        EXPECT_FALSE(coder.listRoundTrip(json::array({sample, row[1]}), &listError));
        const std::string path = row[3].get<std::string>();
        EXPECT_EQ(listError.codingPath.toStdString(), "[1]" + (path.empty() || path[0] == '[' ? path : "." + path));
    }
}

TEST(RestModelFixtures, NullsAbsentMembersAndWholeFloatsAreWrittenBackInTheirCanonicalForm)
{
    const json rows = readFixture("normalise.json");
    ASSERT_TRUE(rows.is_array());
    for (const json &row : rows) {
        SCOPED_TRACE(row.dump());
        const auto &coder = modelCoders().at(row[0].get<std::string>());
        EXPECT_EQ(coder.roundTrip(row[1], nullptr), row[2]);
        EXPECT_EQ(coder.copyRoundTrip(row[1]), row[2]);
    }
}

TEST(RestModelFixtures, AListAnswerMustBeAnArray)
{
    for (const json &notAList : {json::object(), json(nullptr), json("[]")}) {
        DecodingError error;
        EXPECT_FALSE(modelCoders().at("Tag").listRoundTrip(notAList, &error));
        EXPECT_EQ(error.kind, DecodingError::Kind::TypeMismatch);
    }
    EXPECT_EQ(modelCoders().at("Tag").listRoundTrip(json::array(), nullptr), json::array());
}
