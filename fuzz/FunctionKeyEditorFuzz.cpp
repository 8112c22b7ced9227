// libFuzzer target over the function-key editor's reading of the server: the bytes as the key list of the set
// (through setFunctionKeys, then every limit and availability query and the validation of each key against the
// set), as the edit defaults, and as the body of a 400 answer to a save (through handleSaveError). Checks what the
// editor's grid and save rely on, whatever the server sends.
#include "FunctionKeyEditorConstants.h"
#include "FunctionKeyKinds.h"
#include "FunctionKeysEditorViewModel.h"
#include "FuzzApplication.h"
#include "FuzzCheck.h"
#include "Response.h"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace {

void checkSlots(const FunctionKeysEditorViewModel &model, size_t decoded)
{
    const auto &slotList = model.functionKeyViewModels();
    fuzzCheck(slotList.size() <= size_t(FunctionKeyEditorConstants::MaxSlotCount), "more slots than the bound");
    fuzzCheck(slotList.empty() || slotList.back(), "a trailing empty slot after a load");
    size_t occupied = 0;
    for (size_t i = 0; i < slotList.size(); ++i) {
        if (!slotList[i])
            continue;
        ++occupied;
        fuzzCheck(slotList[i]->functionKey()->position() == qint64(i), "a key whose position is not its slot");
        fuzzCheck(!slotList[i]->isNewKey(), "a loaded key taken for a placeholder");
    }
    fuzzCheck(occupied + size_t(model.keysWithoutSlotCount()) == decoded, "keys lost without being counted");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    fuzzGuiApplication();
    const QByteArray data(reinterpret_cast<const char *>(bytes), int(size));
    FunctionKeysEditorViewModel model;

    nlohmann::json json;
    if (parseJson(std::string_view(data.constData(), size_t(data.size())), json)) {
        if (auto keys = FunctionKey::decodeList(json)) {
            model.setFunctionKeys(*keys);
            checkSlots(model, keys->size());
        }
        if (const auto defaults = EditFunctionKey::decode(json)) {
            FunctionKeysEditorViewModel::EditorData editorData;
            editorData.editDefaults = defaults;
            model.apply(editorData);
            const auto &signal = model.editInformation().signalNumbers;
            fuzzCheck(!signal.empty() && signal.back()->id() == 0 && signal.back()->number().isEmpty(),
                      "the no-display entry is not last");
        }
    }
    for (const auto &kind : FunctionKeyKinds::allCases())
        model.canAddFunctionKey(kind);
    const FunctionKey::List keys = model.functionKeys();
    for (const auto &key : keys) {
        model.availableAccounts(key);
        fuzzCheck(model.availableParkAndOrbitNumbers(key).size() <= 100, "more park-and-orbit numbers than exist");
        model.availableDisplayNumbers(key);
        // The set may hold the server's own duplicates; the edited key alone must never be one of itself.
        const FunctionKey::List alone{key->copy()};
        fuzzCheck(FunctionKeyValidation::validate(alone) != FunctionKeyValidation::ValidationError::duplicate,
                  "a key is a duplicate of itself");
        model.validate(alone, key->position());
    }

    // The same bytes as the body of a rejected save.
    const Error rejected = ErrorResponse{400, data, Error(QStringLiteral("HTTP"), 400)}.toError();
    const Error result = model.handleSaveError(rejected, keys);
    fuzzCheck(FunctionKeysEditorViewModel::errorCase(result) == FunctionKeysEditorViewModel::ErrorCase::invalid,
              "a 400 answer not taken as invalid keys");
    fuzzCheck(!result.localizedRecoverySuggestion().isEmpty(), "an error without suggestion");
    QCoreApplication::sendPostedEvents();
    return 0;
}
