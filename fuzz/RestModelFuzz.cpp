// libFuzzer target over the REST model decoders: any bytes go through the JSON parser and then through every
// model's decoder. Whatever decodes must encode, decode again to the same JSON, and copy to the same JSON; its text
// written straight from the fields must be the dump of the encoded JSON. The same bytes also go through the request
// layer's reader of answer bodies, as a model, a list of models and a list of texts (the phones of a key set).
#include "CodableHelper.h"
#include "TolvanexAPIClientModels.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace {

[[noreturn]] void fault(const char *what)
{
    std::fprintf(stderr, "REST model fuzz fault: %s\n", what);
    std::abort();
}

template <typename T>
void exercise(const nlohmann::json &value)
{
    DecodingError error;
    auto model = T::decode(value, &error);
    if (!model) {
        if (error.debugDescription.isEmpty())
            fault("a failed decode without an error");
        return;
    }
    const nlohmann::json encoded = model->encode();
    if (dumpJson(encoded).empty())
        fault("empty JSON text");
    for (const bool pretty : {false, true})
        if (model->encodeText(pretty) != dumpJson(encoded, pretty))
            fault("the text written from the fields differs from the dump of the encoded value");
    auto again = T::decode(encoded);
    if (!again || again->encode() != encoded)
        fault("decode(encode(x)) differs");
    auto copy = model->copy();
    if (!copy || copy == model || copy->encode() != encoded)
        fault("copy differs");
}

template <typename T>
void exerciseList(const nlohmann::json &value)
{
    DecodingError error;
    auto list = T::decodeList(value, &error);
    if (list && T::encodeList(*list).size() != value.size())
        fault("a list lost elements");
    if (list && T::encodeListText(*list) != dumpJson(T::encodeList(*list)))
        fault("the list's text differs from the dump of the encoded list");
}

// The request layer reads an answer body as the model's own decoder does.
void exerciseAnswerReader(const QByteArray &body, const nlohmann::json *value)
{
    const auto key = CodableHelper::decode<FunctionKey::Ptr>(body);
    if (key.decodableObj.has_value() == key.error.has_value())
        fault("an answer read with neither or both of a value and an error");
    if (key.decodableObj.has_value() != (value && FunctionKey::decode(*value) != nullptr))
        fault("the answer reader and the model's decoder disagree");
    const auto keys = CodableHelper::decode<FunctionKey::List>(body);
    if (keys.decodableObj.has_value() != (value && FunctionKey::decodeList(*value).has_value()))
        fault("the answer reader and the model's list decoder disagree");
    const auto phones = CodableHelper::decode<QStringList>(body);
    if (phones.decodableObj && (!value || !value->is_array() || phones.decodableObj->size() != int(value->size())))
        fault("a list of texts read from something other than an array of as many texts");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    nlohmann::json value;
    const bool parsed = parseJson(std::string_view(reinterpret_cast<const char *>(data), size), value);
    exerciseAnswerReader(QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size)), parsed ? &value : nullptr);
    if (!parsed)
        return 0;
    if (value.is_array()) {
#define TVX_FUZZ_LIST(M) exerciseList<M>(value);
        TVX_FOR_EACH_REST_MODEL(TVX_FUZZ_LIST)
#undef TVX_FUZZ_LIST
    }
#define TVX_FUZZ_MODEL(M) exercise<M>(value);
    TVX_FOR_EACH_REST_MODEL(TVX_FUZZ_MODEL)
#undef TVX_FUZZ_MODEL
    return 0;
}
