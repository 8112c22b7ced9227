// libFuzzer target over what remote control reads from other clients: any bytes that parse as XML go through the
// event element reader (the document element and the first "event" below it) and, as a stanza the stream hands its
// extensions, through the module's handling (results of its requests, permission items of followed and unknown
// peers, input messages) without a server. The module follows partner@localhost, accepts control on display 1 and
// has a CONNECTED call with the partner. Checks that whatever is read writes out and reads back the same, that
// only the partner's own JIDs become enabled and stay bounded, that points stay on the display, and that the
// logged form of a key event carries no characters.
#include "CallController.h"
#include "CallServices.h"
#include "FuzzCheck.h"
#include "RemoteControlModule.h"
#include "ServiceRegistry.h"
#include "XMPPYXPModule.h"
#include "YXPConstants.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QXmppClient.h>
#include <QXmppUtils.h>
#include <cstdint>

namespace {

// Counts what reaches the poster; the display has no window system behind it.
class CountingBackend : public EventPosterBackend {
public:
    std::optional<Display> display(quint32) override { return Display{QRectF(0, 0, 1920, 1080), 0}; }
    bool isButtonPressed(int) const override { return false; }
    bool postMouseEvent(const MouseEvent &event) override
    {
        fuzzCheck(event.point.x() >= 0 && event.point.x() <= 1920 && event.point.y() >= 0 && event.point.y() <= 1080,
                  "a point off the display");
        return true;
    }
    void postScrollWheelEvent(qint32, qint32) override {}
    bool postKeyEvent(int, quint64, const QString &) override { return true; }
    int doubleClickIntervalMs() const override { return 400; }
    void setReconfigurationHandler(std::function<void(quint32, bool)>) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int argc = 1;
    static char name[] = "remotecontrol_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static NoSoftphone softphone;
    static XMPPYXPModule yxp;
    static CallController calls(&yxp, &softphone);
    static QXmppClient stream;
    static RemoteControlModule *module = new RemoteControlModule([](quint32 display) {
        return std::make_unique<EventPoster>(EventPoster::defaultVideoSize(), display, std::make_unique<CountingBackend>());
    });
    static const bool ready = [] {
        ServiceRegistry::setCallController(&calls);
        calls.update({{YXPCallKeyID, QStringLiteral("c1")},
                      {YXPCallKeyState, QStringLiteral("CONNECTED")},
                      {YXPCallKeyJabberID, QStringLiteral("partner@localhost")}});
        stream.configuration().setJid(QStringLiteral("2001@localhost/desk"));
        stream.addExtension(module);
        module->subscribe(QStringLiteral("partner@localhost"));
        module->enableRemoteControl(1);
        return true;
    }();
    Q_UNUSED(ready);

    QDomDocument document;
    if (!document.setContent(QByteArray(reinterpret_cast<const char *>(data), int(size)), true))
        return 0;
    const QDomElement root = document.documentElement();
    QDomElement eventElement = root;
    if (root.tagName() != QLatin1String("event"))
        eventElement = root.elementsByTagName(QStringLiteral("event")).item(0).toElement();
    if (const auto event = RemoteControlEvent::fromXmlElement(eventElement)) {
        QDomDocument out;
        const auto again = RemoteControlEvent::fromXmlElement(event->xmlElement(out));
        fuzzCheck(again.has_value(), "a read event does not read back");
        fuzzCheck(again->description() == event->description(), "a read event reads back different");
        fuzzCheck(!event->loggedDescription().contains(QLatin1Char('"')) || event->kind == RemoteControlEvent::Kind::Command,
                  "typed characters in the logged form");
    }
    module->handleStanza(root);
    fuzzCheck(module->enabledJIDs().size() <= RemoteControlModule::MaxEnabledJIDs, "enabled JIDs beyond the bound");
    for (const QString &jid : module->enabledJIDs())
        fuzzCheck(QXmppUtils::jidToBareJid(jid) == QLatin1String("partner@localhost"), "someone else's JID enabled");
    if (!module->isRemoteControlEnabled())
        module->enableRemoteControl(1);
    return 0;
}
