// libFuzzer target over what another program may offer the function-key editor's grid as a drag: the bytes as the
// content of the palette type and of the grid's own type, through drop validation, kind parsing and the slot
// model's acceptance (a foreign drag only ever places a key of one of the fifteen kinds, at a bounded slot).
#include "FunctionKeyEditorConstants.h"
#include "FunctionKeyKinds.h"
#include "FunctionKeysEditorGridRules.h"
#include "FunctionKeysEditorSlotModel.h"
#include "FunctionKeysEditorViewModel.h"
#include "FuzzApplication.h"
#include "FuzzCheck.h"

#include <QMimeData>
#include <cstdint>

namespace Rules = FunctionKeysEditorGridRules;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    fuzzGuiApplication();
    const QByteArray data(reinterpret_cast<const char *>(bytes), int(size));
    const QString paletteType = QString::fromLatin1(FunctionKeyEditorConstants::FunctionKeyTypePasteboardType);
    const QString gridType = QString::fromLatin1(FunctionKeyEditorConstants::FunctionKeyPasteboardType);

    const auto kind = Rules::parseKind(data);
    if (kind)
        fuzzCheck(FunctionKeyKinds::allCases().contains(*kind), "a kind outside the fifteen");

    // The first byte picks the types offered and the proposal; the rest is the content.
    const int selector = size > 0 ? bytes[0] : 0;
    QMimeData mime;
    if (selector & 1)
        mime.setData(paletteType, data.mid(1));
    if (selector & 2)
        mime.setData(gridType, data.mid(1));

    FunctionKeysEditorViewModel model;
    FunctionKey::List keys;
    keys.push_back(std::make_shared<FunctionKey>(
        QStringLiteral("1"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        std::nullopt, std::nullopt, FunctionKey::FunctionKeyType::separator, std::nullopt, std::nullopt, QStringLiteral("k1"),
        QStringLiteral("Separator"), std::nullopt, 1, std::nullopt));
    model.setFunctionKeys(keys);
    FunctionKeysEditorSlotModel slotSet;
    slotSet.setViewModel(&model);
    const int count = slotSet.rowCount();
    const Rules::DropProposal proposal{(selector >> 2) % (count + 3), bool(selector & 0x80)};
    const auto answer = Rules::validateDrop(
        Rules::content(&mime), true, [&](int s) { return slotSet.isOccupied(s); }, count, {}, proposal);
    if (!(selector & 3))
        fuzzCheck(answer.operation == Qt::IgnoreAction, "a drag of neither type was accepted");
    if (answer.operation == Qt::IgnoreAction)
        return 0;
    fuzzCheck(answer.slot >= 0 && answer.slot <= count, "a drop outside the grid");
    const size_t before = model.functionKeys().size();
    const bool accepted = answer.on ? slotSet.dropMimeData(&mime, answer.operation, -1, 0, slotSet.index(answer.slot))
                                    : slotSet.dropMimeData(&mime, answer.operation, answer.slot, 0, {});
    const size_t after = model.functionKeys().size();
    fuzzCheck(accepted ? after == before + 1 : after == before, "a drop changed the keys without being accepted");
    if (accepted) {
        fuzzCheck(bool(Rules::paletteKind(&mime)), "a key placed from a drag without a kind");
        fuzzCheck(model.functionKeyViewModels().size() <= size_t(FunctionKeyEditorConstants::MaxSlotCount),
                  "more slotSet than the bound");
    }
    return 0;
}
