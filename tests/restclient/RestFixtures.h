#pragma once

#include "ModelCoding.h"

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// Every model class behind one interface, by class name, so that the fixture tables can name the model a row is for.
struct ModelCoder {
    // Decodes, then encodes; nullopt when decoding failed.
    std::function<std::optional<nlohmann::json>(const nlohmann::json &, DecodingError *)> roundTrip;
    // Decodes, copies, then encodes the copy; also checks that the copy is a new instance.
    std::function<std::optional<nlohmann::json>(const nlohmann::json &)> copyRoundTrip;
    // decodeList then encodeList.
    std::function<std::optional<nlohmann::json>(const nlohmann::json &, DecodingError *)> listRoundTrip;
    // Decodes a value (an object, or a list when list is set), then writes it twice, compact or indented: through
    // encodeText() and through dumpJson() of encode(); nullopt when decoding failed.
    std::function<std::optional<std::pair<std::string, std::string>>(const nlohmann::json &, bool list, bool pretty)> texts;
};

const std::map<std::string, ModelCoder> &modelCoders();

// A JSON file of tests/restclient/fixtures.
nlohmann::json readFixture(const char *name);
