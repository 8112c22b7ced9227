// libFuzzer target over the call window's reading of the server's call records: an XML-RPC array of structs (call
// records and conference participants, as the server's events carry them) goes into the call model and the
// conference controller, and the first record through a call window's models: title, door camera, tiles and their
// list, drag data. Checks what the window promises whatever the server sends.
#include "CallController.h"
#include "CallEggViewModel.h"
#include "CallEggsViewModel.h"
#include "CallRurerureViewModel.h"
#include "CallTabsViewModel.h"
#include "CallTitleViewModel.h"
#include "CallViewModel.h"
#include "ConferenceCallController.h"
#include "FuzzApplication.h"
#include "FuzzCheck.h"
#include "FuzzRpcValue.h"
#include "Paths.h"
#include "ServiceRegistry.h"
#include "XMPPYXPModule.h"
#include "YXPConstants.h"

#include <QMimeData>
#include <cstdint>

namespace {

void checkWindow(const CallRecord &call)
{
    CallViewModel window(call);
    window.setCall(call);
    window.playDTMFWithCharacters(QStringLiteral("1#*A"));
    CallTitleViewModel *title = window.callTitleViewModel();
    title->callStateImageName();
    title->callDescription();
    title->duration();
    const QUrl camera = window.callRurerureViewModel()->URL();
    fuzzCheck(camera.isEmpty() || camera.scheme() == QLatin1String("http") || camera.scheme() == QLatin1String("https"),
              "a camera address that is not a web address");
    const QList<QObject *> tiles = window.callEggsViewModel()->viewModels();
    fuzzCheck(!tiles.isEmpty(), "a window without tiles");
    int tabAreas = 0;
    for (QObject *tile : tiles)
        tabAreas += tile == static_cast<QObject *>(window.callEggsViewModel()->callTabsViewModel());
    fuzzCheck(tabAreas == 1, "not one tab area");

    CallEggViewModel egg(call);
    fuzzCheck(!egg.remoteNumber().isEmpty() && !egg.remoteName().isEmpty(), "a tile without a name or number");
    fuzzCheck(egg.isBigHangupButtonHidden() == !(egg.isAcceptButtonHidden() && egg.isOpenDoorButtonHidden()),
              "the big hang-up button against its rule");
    const std::unique_ptr<QMimeData> data(egg.mimeData());
    fuzzCheck(data->hasText(), "a drag without text");
    egg.labelColor();
    egg.canMute();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    fuzzGuiApplication();
    static XMPPYXPModule module;
    static NoSoftphone softphone;
    static CallController calls(&module, &softphone);
    static ConferenceCallController conferences(&module);
    ServiceRegistry::setCallController(&calls);
    ServiceRegistry::setConferenceCallController(&conferences);

    const std::optional<QVariant> value = fuzzRpcValue(bytes, size);
    if (!value)
        return 0;
    const QVariantList records = value->userType() == QMetaType::QVariantList ? value->toList() : QVariantList{*value};
    QList<CallRecord> maps;
    for (const QVariant &record : records)
        if (record.userType() == QMetaType::QVariantMap)
            maps.append(record.toMap());
    if (maps.isEmpty())
        return 0;
    for (const CallRecord &record : std::as_const(maps)) {
        if (record.contains(YXPConferenceCallKeyRoomID))
            conferences.update(record);
        else
            calls.update(record);
    }
    checkWindow(maps.first());
    return 0;
}
