// libFuzzer target over the stanza path after the stream filter: any bytes that parse as XML go, as the stanza
// QXmpp hands the module, into XMPPYXPModule::handleStanza, and the events it takes are dispatched to a delegate
// that serves every protocol. Written against the module's public entry points only (handleStanza, the delegate
// protocols), so it holds whatever builds the event table. Checks that a stanza is taken only when it is the
// server's method call and that an event is delivered only from the server's RPC address.
#include "FuzzCheck.h"
#include "XMPPJabberRPCModule.h"
#include "XMPPYXPModule.h"
#include "YXPEveryDelegate.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <cstdint>

namespace {

const QString ServerAddress = QStringLiteral("tolvanex.xmpp.yxi@pbx.example.com/TOLVANEX");

// Adopts every protocol; each delivery reads its argument as a delegate would.
class EveryEvent : public YXPEveryDelegate {
public:
    void callCDREvent(const QVariantMap &record) override { take(record); }
    void receiveCallState(const QVariantMap &call) override { take(call); }
    void newCallListEntry(const QVariantMap &entry) override { take(entry); }
    void deletedCallListEntries(const QVariantList &ids) override { take(ids); }
    void receiveFunctionKeyState(const QVariantMap &state) override { take(state); }
    void functionKeysChanged(const QVariantList &keys) override { take(keys); }
    void reset() override { ++deliveries; }

    int deliveries = 0;

private:
    void take(const QVariant &argument)
    {
        ++deliveries;
        fuzzBytes(argument);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "stanza_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static XMPPYXPModule module;
    static EveryEvent delegate;
    static const bool added = [] {
        module.setYXIJID(ServerAddress);
        module.addDelegate(&delegate, nullptr);
        return true;
    }();
    Q_UNUSED(added);

    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char *>(data), int(size)), true))
        return 0;
    const QDomElement stanza = document.documentElement();
    const bool methodCall = !XMPPJabberRPCModule::methodCallOf(stanza).isNull();
    const bool fromServer = XMPPJabberRPCModule::isSameAddress(stanza.attribute(QStringLiteral("from")), ServerAddress);
    delegate.deliveries = 0;
    const bool taken = module.handleStanza(stanza);
    // Answers to requests are matched by id, and no request is pending here.
    fuzzCheck(taken == methodCall, "a stanza taken that is no method call, or a method call left");
    QCoreApplication::sendPostedEvents();
    fuzzCheck(fromServer || delegate.deliveries == 0, "an event delivered from another address than the server's");
    fuzzCheck(delegate.deliveries <= 1, "one event delivered more than once");
    return 0;
}
