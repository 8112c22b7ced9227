// libFuzzer target over the XML-RPC value reader of rpc/ (server answers and events): any bytes that parse as
// XML go through the reader at every "value" and "params" element, and an "iq" goes through the stanza handling
// as the answer to a pending request.
#include "FuzzCheck.h"
#include "XMPPJabberRPCModule.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <cstdint>

namespace {

class Delegate : public XMPPJabberRPCModuleDelegate {
public:
    void jabberRPCDidReceiveMethodResponse(const QString &, const QVariant &result) override { results.append(result); }
    void jabberRPCDidReceiveError(const QString &, const Error &error) override { fuzzCheck(!error.isNull(), "a null error"); }
    QVariantList results;
};

void readEvery(const QDomElement &element, int depth)
{
    if (depth > 64)
        return; // the walk of this target, not the reader, stays shallow
    if (element.tagName() == QLatin1String("value")) {
        const QVariant first = XMPPJabberRPCModule::readValue(element);
        fuzzCheck(fuzzBytes(XMPPJabberRPCModule::readValue(element)) == fuzzBytes(first), "two reads differ");
        XMPPJabberRPCModule::toWire(first);
    } else if (element.tagName() == QLatin1String("params")) {
        XMPPJabberRPCModule::readParams(element);
    }
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        readEvery(child, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "rpcvalue_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);

    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char *>(data), int(size)), true))
        return 0;
    const QDomElement root = document.documentElement();
    readEvery(root, 0);
    if (root.tagName() == QLatin1String("iq")) {
        Delegate delegate;
        XMPPJabberRPCModule module(&delegate);
        auto call = XMPPJabberRPCModule::methodCall(root.attribute(QStringLiteral("from")), QStringLiteral("m"), {});
        call.setId(root.attribute(QStringLiteral("id")));
        module.sendRpcIQ(call);
        module.handleStanza(root);
    }
    return 0;
}
