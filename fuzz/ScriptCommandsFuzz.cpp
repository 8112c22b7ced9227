// libFuzzer target over the script commands on the session bus: the first part of the input becomes a command's
// direct parameter and named arguments (variants of text, numbers, data, lists, records and nested variants, as a
// caller on the bus may send), which go to the command as DesktopSession hands them; the rest is a server record
// (an XML-RPC value), which goes through the value converter and becomes a user script's call and fax events.
// Checks that refused arguments ask nothing of the server, that only known script errors come back, and that every
// converted value can be carried over the bus.
#include "FuzzCheck.h"
#include "ScriptValueConverter.h"
#include "TVXRunUserAppleScriptTasks.h"
#include "TVXScriptCommands.h"
#include "XMPPJabberRPCModule.h"
#include "XMPPYXPModule.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusVariant>
#include <QDomDocument>
#include <QJsonDocument>
#include <cstdint>
#include <memory>

namespace {

QVariant busValue(QByteArray &input, int depth)
{
    if (input.isEmpty())
        return {};
    const int tag = quint8(input[0]) % 8;
    const int length = input.size() > 1 ? quint8(input[1]) % 32 : 0;
    input.remove(0, 2);
    const QByteArray bytes = input.left(length);
    input.remove(0, length);
    switch (depth > 4 ? tag % 3 : tag) {
    case 0:
        return QString::fromUtf8(bytes);
    case 1:
        return bytes.toInt();
    case 2:
        return bytes;
    case 3:
        return QVariant::fromValue(QDBusVariant(busValue(input, depth + 1)));
    case 4: {
        QVariantList list;
        for (int i = 0; i < length % 4; ++i)
            list.append(busValue(input, depth + 1));
        return list;
    }
    case 5: {
        QVariantMap map;
        const QStringList keys{QStringLiteral("phoneID"), QStringLiteral("faxNumber"), QStringLiteral("faxFile"),
                               QStringLiteral("other")};
        for (int i = 0; i < length % 5; ++i)
            map.insert(keys.at(i % keys.size()), busValue(input, depth + 1));
        return map;
    }
    case 6:
        return bytes.toDouble();
    default:
        return QString::fromUtf8(bytes).split(QLatin1Char(','));
    }
}

QVariant unwrap(const QVariant &value)
{
    return value.userType() == qMetaTypeId<QDBusVariant>() ? value.value<QDBusVariant>().variant() : value;
}

bool carriedByBus(const QVariant &value)
{
    QDBusArgument argument;
    argument << QDBusVariant(value);
    return argument.currentSignature() == QLatin1String("v");
}

} // namespace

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
    const int split = input.indexOf('<');
    QByteArray argumentBytes = split < 0 ? input : input.left(split);
    const QVariant direct = unwrap(busValue(argumentBytes, 0));
    QVariantMap arguments;
    const QVariant named = busValue(argumentBytes, 0);
    if (named.userType() == QMetaType::QVariantMap) {
        const QVariantMap map = named.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            arguments.insert(it.key(), unwrap(it.value()));
    }
    const int command = size > 0 ? data[0] % int(commands.size()) : 0;
    const int pendingBefore = module.pendingCompletionCount();
    int resumes = 0;
    const int error = commands[command]->performDefaultImplementation(direct, arguments, [&resumes](const QVariant &result) {
        ++resumes;
        fuzzCheck(!result.isValid() || carriedByBus(result), "a result the bus cannot carry");
    });
    QCoreApplication::sendPostedEvents();
    const bool asked = module.pendingCompletionCount() > pendingBefore;
    fuzzCheck(error == 0 || !asked, "refused arguments asked the server");
    fuzzCheck(error == 0 || resumes == 0, "a refused command resumed");
    fuzzCheck(error == 0 || error == TVXScriptCommand::ErrorCoercionFail || error == TVXScriptCommand::ErrorWrongDataType,
              "an unknown script error");
    fuzzCheck(error != 0 || command == 5 || command == 2 || command == 3 || direct.userType() == QMetaType::QString,
              "a direct parameter that is not text taken");
    QCoreApplication::processEvents();
    fuzzCheck(resumes <= 1, "a command resumed twice");

    if (split < 0)
        return 0;
    QDomDocument document;
    if (!document.setContent(input.mid(split), true) || document.documentElement().tagName() != QLatin1String("value"))
        return 0;
    const QVariant value = XMPPJabberRPCModule::readValue(document.documentElement());
    for (const auto origin : {ScriptValueConverter::Origin::Server, ScriptValueConverter::Origin::Application}) {
        if (const auto converted = ScriptValueConverter::value(value, origin))
            fuzzCheck(carriedByBus(*converted), "a converted value the bus cannot carry");
        QDBusArgument answer;
        answer << ScriptValueConverter::record(value.toMap(), origin);
        fuzzCheck(answer.currentSignature() == QLatin1String("a{sv}"), "a record the bus cannot carry");
    }
    const auto call = TVXRunUserAppleScriptTasks::callInvocation(value.toMap());
    fuzzCheck(call.arguments.size() == 4, "a call event's arguments");
    fuzzCheck(!QJsonDocument::fromJson(call.input).isNull(), "a call event's record is no JSON");
    const auto fax = TVXRunUserAppleScriptTasks::faxInvocation(value.toMap());
    fuzzCheck(fax.arguments.size() == 2, "a fax event's arguments");
    fuzzCheck(!QJsonDocument::fromJson(fax.input).isNull(), "a fax event's record is no JSON");
    return 0;
}
