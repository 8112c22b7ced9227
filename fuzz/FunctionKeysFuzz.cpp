// libFuzzer target over the function keys' reading of the server: an XML-RPC value (a key list, one key-state
// record or a search answer, as the server's answers and events carry them) goes into the key controller, and
// every key it then holds through the key record's readers. Checks what the grid relies on whatever the server
// sends; the same lists as the tool tips read them.
#include "FuzzApplication.h"
#include "FuzzCheck.h"
#include "FuzzRpcValue.h"
#include "Paths.h"
#include "TVXDialSuggestionsModel.h"
#include "TVXFunctionKeyCollectionViewItem.h"
#include "TVXFunctionKeyController.h"
#include "TVXFunctionKeyToolTipTexts.h"
#include "TVXFunctionKeyView.h"
#include "YXPConstants.h"

#include <QMimeData>
#include <cstdint>

namespace {

void checkKey(const YXIFunctionKey &key)
{
    const int state = key.viewState();
    fuzzCheck(state >= TVXFunctionKeyViewStateInactive && state <= TVXFunctionKeyViewStateDoNotDisturb,
              "a view state out of range");
    fuzzCheck(!key.isBLF() || key.isBLFOrQuickDial(), "a busy lamp that is not a busy lamp or quick dial");
    fuzzCheck(key.isBLF() || key.avatarImageForDisplay().isNull(), "an avatar on a key that is no busy lamp");
    const std::unique_ptr<QMimeData> data(key.mimeData());
    fuzzCheck(bool(data) == key.isBLFOrQuickDial(), "drag data against the key's kind");
    // The e-mail entry's URL: the server's address can never add a header or a body.
    const QUrl mail = TVXFunctionKeyCollectionViewItem::mailtoURL(key.email());
    fuzzCheck(!mail.isValid() || (mail.scheme() == QLatin1String("mailto") && !mail.hasQuery() && !mail.hasFragment()),
              "a mail URL with more than the address");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    fuzzGuiApplication();
    static TVXFunctionKeyController *const controller = [] {
        auto *c = new TVXFunctionKeyController(static_cast<XMPPYXPModule *>(nullptr));
        c->setImageDelay(0);
        return c;
    }();

    const std::optional<QVariant> read = fuzzRpcValue(bytes, size);
    if (!read)
        return 0;
    const QVariant value = *read;
    if (value.userType() == QMetaType::QVariantList) {
        // A list is also what the tool tips read: a user's redirect settings or calls.
        namespace Texts = TVXFunctionKeyToolTipTexts;
        for (const auto &text : {Texts::redirectSettings(value.toList()), Texts::callInfo(value.toList())})
            if (text)
                fuzzCheck(!Texts::listHTML(*text, 80).contains(QLatin1String("<script")), "server text taken as markup");
        if (const auto caller = Texts::callGrabbing(value.toList()))
            fuzzCheck(!Texts::callerHTML(*caller).contains(QLatin1String("<script")), "server text taken as markup");
        controller->functionKeysChanged(value.toList());
        fuzzCheck(controller->functionKeys().size() == value.toList().size(), "not one key per record");
    } else if (value.userType() == QMetaType::QVariantMap && value.toMap().contains(YXPFunctionKeySearchResultKeySearchID)) {
        controller->searchCompletion(value, Error());
        const QVariant id = value.toMap().value(YXPFunctionKeySearchResultKeySearchID);
        if (id.userType() == QMetaType::QString) {
            for (const YXIFunctionKeyRef &key : controller->searchResults(id.toString()))
                fuzzCheck(key, "an empty result");
            controller->terminateSearch(id.toString());
        }
    } else if (value.userType() == QMetaType::QVariantMap) {
        controller->receiveFunctionKeyState(value.toMap());
    }
    for (const YXIFunctionKeyRef &key : controller->functionKeys())
        checkKey(*key);
    // The dial field's suggestions over these keys, for a part of the first key's name and of its number.
    static TVXDialSuggestionsModel *const suggestions = [] {
        auto *model = new TVXDialSuggestionsModel;
        model->setFunctionKeyController(controller);
        return model;
    }();
    if (!controller->functionKeys().isEmpty()) {
        const YXIFunctionKeyRef first = controller->functionKeys().first();
        for (const QString &typed : {first->name().left(3), first->internalPhoneNumber().left(3), QStringLiteral("0")}) {
            suggestions->setSearchText(QString());
            suggestions->setSearchText(typed);
            fuzzCheck(suggestions->rowCount() <= TVXDialSuggestionsModel::MaximumRows, "more suggestions than shown at most");
            for (int row = 0; row < suggestions->rowCount(); ++row)
                fuzzCheck(!suggestions->index(row).data(TVXDialSuggestionsModel::ValueRole).toString().isEmpty(),
                          "a suggestion without a number");
        }
    }
    // The avatar waits run out and the keys let go are deleted, so nothing piles up from input to input.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
