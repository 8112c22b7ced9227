// libFuzzer target over GetCallState on the session bus: the first part of the input becomes the D-Bus argument
// (a variant of text, numbers, data, lists, records and nested variants, as a caller on the bus may send), which
// goes to the command as DesktopSession hands it; the rest is the server's call record (an XML-RPC value), which
// becomes the script record the bus answers with. Checks that only text reaches the server and that every answer
// can be sent back over the bus.
#include "FuzzCheck.h"
#include "TVXGetCallStateCommand.h"
#include "XMPPJabberRPCModule.h"
#include "XMPPYXPModule.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDomDocument>
#include <cstdint>

namespace {

// Reads a value from the front of input; depth keeps the nesting small.
QVariant busValue(QByteArray &input, int depth)
{
    if (input.isEmpty())
        return {};
    const int tag = quint8(input[0]) % 9;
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
    case 5:
        return QString::fromUtf8(bytes).split(QLatin1Char(','));
    case 6: {
        QVariantMap map;
        for (int i = 0; i < length % 4; ++i)
            map.insert(QString::number(i), busValue(input, depth + 1));
        return map;
    }
    case 7:
        return QVariant::fromValue(QDBusObjectPath(QStringLiteral("/") + QString::fromLatin1(bytes.toHex())));
    default:
        return bytes.toDouble();
    }
}

} // namespace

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
    const int split = input.indexOf('<');
    QByteArray argumentBytes = split < 0 ? input : input.left(split);
    const QVariant argument = busValue(argumentBytes, 0);
    // DesktopSession gives the command the variant's content.
    const QVariant callID =
        argument.userType() == qMetaTypeId<QDBusVariant>() ? argument.value<QDBusVariant>().variant() : argument;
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

    if (split < 0)
        return 0;
    QDomDocument document;
    if (!document.setContent(input.mid(split), true) || document.documentElement().tagName() != QLatin1String("value"))
        return 0;
    const QVariant record = XMPPJabberRPCModule::readValue(document.documentElement());
    const QVariantMap script = TVXGetCallStateCommand::scriptRecord(record.toMap());
    QDBusArgument answer;
    answer << script;
    fuzzCheck(answer.currentSignature() == QLatin1String("a{sv}"), "an answer the bus cannot carry");
    return 0;
}
