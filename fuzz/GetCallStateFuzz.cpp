// libFuzzer target over GetCallState on the session bus: the first part of the input becomes the D-Bus argument
// (a variant of text, numbers, data, lists, records and nested variants, as a caller on the bus may send), which
// goes to the command as DesktopSession hands it; the rest is the server's call record (an XML-RPC value), which
// becomes the script record the bus answers with. Checks that only text reaches the server and that every answer
// can be sent back over the bus.
#include "FuzzBusInput.h"
#include "FuzzCheck.h"
#include "TVXGetCallStateCommand.h"
#include "XMPPYXPModule.h"

#include <QCoreApplication>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "getcallstate_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static XMPPYXPModule module;
    static const TVXGetCallStateCommand command(&module);
    // No server answers here: requests fail at once, so none pile up from input to input.
    module.setRequestTimeout(0);

    QByteArray input(reinterpret_cast<const char *>(data), int(size));
    QByteArray argumentBytes = FuzzBus::busBytes(input);
    const QVariant callID = FuzzBus::unwrap(FuzzBus::value(argumentBytes, 0));
    const int pendingBefore = module.pendingCompletionCount();
    const int error = command.performDefaultImplementation(callID, [](const std::optional<QVariantMap> &) {});
    QCoreApplication::sendPostedEvents();
    const bool asked = module.pendingCompletionCount() > pendingBefore;
    fuzzCheck(error == 0 || !asked, "a refused call ID asked the server");
    fuzzCheck(error != 0 || (callID.userType() == QMetaType::QString && !callID.toString().isEmpty()),
              "a call ID that is not text taken");
    fuzzCheck(error == 0 || error == TVXGetCallStateCommand::ErrorNotText || error == TVXGetCallStateCommand::ErrorMissingValue,
              "an unknown script error");
    QCoreApplication::processEvents();

    const std::optional<QVariant> record = FuzzBus::serverValue(input);
    if (!record)
        return 0;
    fuzzCheck(FuzzBus::carriedAsRecord(TVXGetCallStateCommand::scriptRecord(record->toMap())), "an answer the bus cannot carry");
    return 0;
}
