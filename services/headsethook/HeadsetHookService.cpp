/*
 * Turns a client's messages into actions on one headset and on the headphone remotes, and turns
 * their button events into a single callback. handleMessage() picks the method by the op field.
 * The chosen headset is held in m_currentHeadset, and the remotes found by startListening() stay
 * in m_mikeys until stopListening() drops them. The off-hook and ringing states are remembered
 * even without a headset, so one swapped in while listening gets lamps that match. Button events
 * pass headsetButton() or remoteButton(), which filter them before the callback runs.
 */
#include "HeadsetHookService.h"

#include "HidrawDevice.h"

HeadsetHookService::HeadsetHookService(std::function<void()> hookButtonPressed, QObject *parent)
    : QObject(parent), m_hookButtonPressed(std::move(hookButtonPressed))
{
}

HeadsetHookService::~HeadsetHookService()
{
    if (m_mikeys)
        for (const auto &remote : *m_mikeys)
            remote->stopListening();
    // resetDevice() accepts null, so having no headset needs no check here.
    resetDevice(m_currentHeadset.get());
}

void HeadsetHookService::handleMessage(const QVariantMap &message)
{
    // An unknown op matches no branch and is ignored. A missing flag reads as false, because
    // toBool() on an invalid QVariant gives false.
    const QString op = message.value(QStringLiteral("op")).toString();
    if (op == QLatin1String(SetCurrentHeadsetNameOp)) {
        const QVariant name = message.value(QString::fromLatin1(NameKey));
        // Anything but a string, a null or missing name included, clears the current headset.
        setCurrentHeadsetName(name.userType() == QMetaType::QString ? std::optional<QString>(name.toString()) : std::nullopt);
    } else if (op == QLatin1String(StartListeningOp)) {
        startListening();
    } else if (op == QLatin1String(StopListeningOp)) {
        stopListening();
    } else if (op == QLatin1String(SetOffHookOp)) {
        setOffHook(message.value(QString::fromLatin1(OffHookKey)).toBool());
    } else if (op == QLatin1String(SetRingingOp)) {
        setRinging(message.value(QString::fromLatin1(RingingKey)).toBool());
    } else if (op == QLatin1String(ResetHeadsetOp)) {
        resetHeadset();
    }
}

void HeadsetHookService::setCurrentHeadsetName(const std::optional<QString> &name)
{
    // Read before close(), which stops listening and would lose the answer.
    const bool wasListening = m_currentHeadset && m_currentHeadset->isListening();
    resetDevice(m_currentHeadset.get());
    if (m_currentHeadset)
        m_currentHeadset->close();
    m_currentHeadset.reset();
    if (!name)
        return;
    m_currentHeadset = headsetNamed(HidrawDevice::headsets(), *name);
    if (!m_currentHeadset)
        return;
    resetDevice(m_currentHeadset.get());
    if (!wasListening)
        return;
    listenTo(m_currentHeadset.get());
    // The lamps take the remembered states once the new headset is being read; otherwise they stay
    // off from the reset above.
    if (m_currentHeadset->isListening()) {
        setLamp(m_currentHeadset.get(), OffHookLampUsage, m_offHookState);
        setLamp(m_currentHeadset.get(), RingLampUsage, m_ringingState);
    }
}

std::shared_ptr<HidrawDevice> HeadsetHookService::headsetNamed(const QList<std::shared_ptr<HidrawDevice>> &headsets,
                                                               const QString &name)
{
    for (const auto &headset : headsets)
        if (headset->productName() == name)
            return headset;
    // Sound servers name a headset's output with words around its product name ("PulseAudio Unknown: <product>
    // Analog Stereo"): the longest product name the name holds.
    std::shared_ptr<HidrawDevice> best;
    for (const auto &headset : headsets) {
        const QString product = headset->productName();
        // Short product names are passed over because they could turn up inside unrelated text. If
        // the name holds both "Voice" and "Voice Pro", the second wins with nine characters
        // against five; equal lengths keep the first found.
        if (product.size() >= MinContainedNameLength && name.contains(product, Qt::CaseInsensitive) &&
            (!best || product.size() > best->productName().size()))
            best = headset;
    }
    return best;
}

void HeadsetHookService::listenTo(HidrawDevice *headset)
{
    connect(
        headset, &HidrawDevice::buttonEvent, this, [this](quint16, quint16 usage, bool down) { headsetButton(usage, down); },
        Qt::UniqueConnection);
    if (!headset->startListening())
        qWarning("Error starting listening to headset: %s cannot be read", qPrintable(headset->nodePath()));
}

void HeadsetHookService::startListening()
{
    // The list is built anew below, so the remotes of an earlier call are stopped first and let go
    // of their input nodes.
    if (m_mikeys)
        for (const auto &remote : *m_mikeys)
            remote->stopListening();
    m_mikeys = HidrawDevice::remotes();
    for (const auto &remote : *m_mikeys) {
        connect(remote.get(), &HidrawDevice::buttonEvent, this,
                [this](quint16, quint16 usage, bool down) { remoteButton(usage, down); });
        // Marked before startListening(), which then takes the input nodes as it starts. A remote
        // that cannot be read is logged and the others still start.
        remote->setExclusive(true);
        if (!remote->startListening())
            qWarning("Error starting listening to mikey: %s cannot be read", qPrintable(remote->nodePath()));
    }
    if (m_currentHeadset)
        listenTo(m_currentHeadset.get());
}

void HeadsetHookService::stopListening()
{
    if (m_mikeys)
        for (const auto &remote : *m_mikeys)
            remote->stopListening();
    m_mikeys.reset();
    if (m_currentHeadset)
        m_currentHeadset->stopListening();
}

void HeadsetHookService::setOffHook(bool flag)
{
    // Kept without a headset too: headsetButton() compares against it, and the next headset's lamp
    // is set from it.
    m_offHookState = flag;
    if (m_currentHeadset)
        setLamp(m_currentHeadset.get(), OffHookLampUsage, flag);
}

void HeadsetHookService::setRinging(bool flag)
{
    m_ringingState = flag;
    if (m_currentHeadset)
        setLamp(m_currentHeadset.get(), RingLampUsage, flag);
}

void HeadsetHookService::resetHeadset()
{
    resetDevice(m_currentHeadset.get());
}

void HeadsetHookService::resetDevice(HidrawDevice *headset)
{
    if (!headset)
        return;
    // A headset opened just for the reset is closed again. One already open stays open, because
    // close() would also end its listening.
    const bool wasOpen = headset->isOpen();
    if (!headset->open()) {
        qWarning("Error resetting headset: %s cannot be opened", qPrintable(headset->nodePath()));
        return;
    }
    setLamp(headset, OffHookLampUsage, false);
    setLamp(headset, RingLampUsage, false);
    if (!wasOpen)
        headset->close();
}

bool HeadsetHookService::setLamp(HidrawDevice *headset, quint16 usage, bool on)
{
    // A headset without this lamp gives false, as does a match that setOutputValue() refuses, such
    // as a collection.
    const HidElement *lamp = HidReportDescriptor::findElement(headset->descriptor().elements(), LEDPage, usage);
    return lamp && headset->setOutputValue(*lamp, on ? 1 : 0);
}

void HeadsetHookService::headsetButton(quint16 usage, bool down)
{
    // A switch position equal to the state the client set is no press: with m_offHookState true,
    // down true is dropped and down false calls back.
    if (usage != HookSwitchUsage || down == m_offHookState)
        return;
    if (m_hookButtonPressed)
        m_hookButtonPressed();
}

void HeadsetHookService::remoteButton(quint16 usage, bool down)
{
    // Acts on the release, so a press and its release give one callback.
    if (down)
        return;
    for (quint16 wanted : RemoteUsages)
        if (usage == wanted && m_hookButtonPressed)
            m_hookButtonPressed();
}
