// libFuzzer target over the script commands on the session bus: the first part of the input becomes a command's
// direct parameter and named arguments (variants of text, numbers, data, lists, records and nested variants, as a
// caller on the bus may send), which go to the command as DesktopSession hands them; the rest is a server record
// (an XML-RPC value), which goes through the value converter and becomes a user script's call and fax events.
// Checks that refused arguments ask nothing of the server, that only known script errors come back, and that every
// converted value can be carried over the bus.
#include "FuzzBusInput.h"
#include "FuzzCheck.h"
#include "ScriptValueConverter.h"
#include "TVXRunUserAppleScriptTasks.h"
#include "TVXScriptCommands.h"
#include "XMPPYXPModule.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "scriptcommands_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static XMPPYXPModule module;
    // No server answers here: requests fail at once, so none pile up from input to input.
    module.setRequestTimeout(0);
    static std::vector<std::unique_ptr<TVXScriptCommand>> commands = [] {
        std::vector<std::unique_ptr<TVXScriptCommand>> made;
        made.push_back(std::make_unique<TVXPlaceCallCommand>(nullptr, &module));
        made.push_back(std::make_unique<TVXHangupCallCommand>(nullptr, &module));
        made.push_back(std::make_unique<TVXGetCallIDsCommand>(nullptr, &module));
        made.push_back(std::make_unique<TVXGetPhoneIDsCommand>(nullptr, &module));
        made.push_back(std::make_unique<TVXGetFaxStateCommand>(nullptr, &module));
        made.push_back(std::make_unique<TVXSendFaxCommand>(nullptr, &module));
        return made;
    }();

    QByteArray input(reinterpret_cast<const char *>(data), int(size));
    QByteArray argumentBytes = FuzzBus::busBytes(input);
    static const QStringList argumentNames{QStringLiteral("phoneID"), QStringLiteral("faxNumber"), QStringLiteral("faxFile"),
                                           QStringLiteral("other")};
    const QVariant direct = FuzzBus::unwrap(FuzzBus::value(argumentBytes, 0, argumentNames));
    QVariantMap arguments;
    const QVariant named = FuzzBus::value(argumentBytes, 0, argumentNames);
    if (named.userType() == QMetaType::QVariantMap) {
        const QVariantMap map = named.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            arguments.insert(it.key(), FuzzBus::unwrap(it.value()));
    }
    const int command = size > 0 ? data[0] % int(commands.size()) : 0;
    const int pendingBefore = module.pendingCompletionCount();
    // Counted on the heap: a command may resume after its input (a request failing later), when this frame is gone.
    const auto resumes = std::make_shared<int>(0);
    const int error = commands[command]->performDefaultImplementation(direct, arguments, [resumes](const QVariant &result) {
        ++*resumes;
        fuzzCheck(!result.isValid() || FuzzBus::carried(result), "a result the bus cannot carry");
    });
    QCoreApplication::sendPostedEvents();
    const bool asked = module.pendingCompletionCount() > pendingBefore;
    fuzzCheck(error == 0 || !asked, "refused arguments asked the server");
    fuzzCheck(error == 0 || *resumes == 0, "a refused command resumed");
    fuzzCheck(error == 0 || error == TVXScriptCommand::ErrorCoercionFail || error == TVXScriptCommand::ErrorWrongDataType,
              "an unknown script error");
    fuzzCheck(error != 0 || command == 5 || command == 2 || command == 3 || direct.userType() == QMetaType::QString,
              "a direct parameter that is not text taken");
    // Every request fails at once here: work the queue until the command is answered and nothing it asked is left,
    // so no promise chain of this input is still pending at the next input or at exit.
    for (int turn = 0; turn < 64 && (module.pendingCompletionCount() > 0 || (error == 0 && *resumes == 0)); ++turn)
        QCoreApplication::processEvents();
    fuzzCheck(*resumes <= 1, "a command resumed twice");
    fuzzCheck(error != 0 || *resumes == 1, "a command that took its arguments was never answered");

    const std::optional<QVariant> server = FuzzBus::serverValue(input);
    if (!server)
        return 0;
    const QVariant &value = *server;
    for (const auto origin : {ScriptValueConverter::Origin::Server, ScriptValueConverter::Origin::Application}) {
        if (const auto converted = ScriptValueConverter::value(value, origin))
            fuzzCheck(FuzzBus::carried(*converted), "a converted value the bus cannot carry");
        fuzzCheck(FuzzBus::carriedAsRecord(ScriptValueConverter::record(value.toMap(), origin)), "a record the bus cannot carry");
    }
    const auto call = TVXRunUserAppleScriptTasks::callInvocation(value.toMap());
    fuzzCheck(call.arguments.size() == 4, "a call event's arguments");
    fuzzCheck(!QJsonDocument::fromJson(call.input).isNull(), "a call event's record is no JSON");
    const auto fax = TVXRunUserAppleScriptTasks::faxInvocation(value.toMap());
    fuzzCheck(fax.arguments.size() == 2, "a fax event's arguments");
    fuzzCheck(!QJsonDocument::fromJson(fax.input).isNull(), "a fax event's record is no JSON");
    return 0;
}
