/*
 * Turns static model types into entries of one run-time table. A template makes four functions for
 * a model class, and a macro over the model list fills the table under the class names. JSON read
 * from a fixture file goes in, and the re-encoded value comes out, or nullopt when decoding
 * failed.
 */
#include "RestFixtures.h"

#include "TolvanexAPIClientModels.h"

#include <QFile>

namespace {

template <typename T>
ModelCoder coderFor()
{
    ModelCoder c;
    c.roundTrip = [](const nlohmann::json &j, DecodingError *error) -> std::optional<nlohmann::json> {
        auto m = T::decode(j, error);
        return m ? std::optional(m->encode()) : std::nullopt;
    };
    c.copyRoundTrip = [](const nlohmann::json &j) -> std::optional<nlohmann::json> {
        auto m = T::decode(j);
        auto copy = m ? m->copy() : nullptr;
        // These are pointers: an equal one means that copy() returned the same instance, which
        // counts as a failure.
        if (!copy || copy == m)
            return std::nullopt;
        return copy->encode();
    };
    c.listRoundTrip = [](const nlohmann::json &j, DecodingError *error) -> std::optional<nlohmann::json> {
        auto list = T::decodeList(j, error);
        return list ? std::optional(T::encodeList(*list)) : std::nullopt;
    };
    c.texts = [](const nlohmann::json &j, bool list, bool pretty) -> std::optional<std::pair<std::string, std::string>> {
        if (list) {
            auto l = T::decodeList(j);
            if (!l)
                return std::nullopt;
            // Both texts use the same layout, so a caller can compare the direct writer with the
            // dumped tree.
            return std::pair(T::encodeListText(*l, pretty), dumpJson(T::encodeList(*l), pretty));
        }
        auto m = T::decode(j);
        if (!m)
            return std::nullopt;
        return std::pair(m->encodeText(pretty), dumpJson(m->encode(), pretty));
    };
    return c;
}

} // namespace

const std::map<std::string, ModelCoder> &modelCoders()
{
    // Built at the first call and then shared; #M makes the class name the key.
    static const std::map<std::string, ModelCoder> coders = {
#define TVX_CODER(M) {#M, coderFor<M>()},
        TVX_FOR_EACH_REST_MODEL(TVX_CODER)
#undef TVX_CODER
    };
    return coders;
}

nlohmann::json readFixture(const char *name)
{
    QFile file(QStringLiteral(TVX_REST_FIXTURES "/") + QString::fromUtf8(name));
    // A file that cannot be opened gives JSON null.
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray bytes = file.readAll();
    nlohmann::json j;
    parseJson(std::string_view(bytes.constData(), size_t(bytes.size())), j);
    return j;
}
