#include "RemoteControlEvent.h"

#include "ClientContext.h"

namespace {

// Qt's modifier and the wire's bit, in one table both directions read.
const struct {
    Qt::KeyboardModifier qt;
    quint64 flag;
} ModifierTable[] = {
    {Qt::ShiftModifier, RemoteControlEvent::ShiftFlag},
    {Qt::ControlModifier, RemoteControlEvent::ControlFlag},
    {Qt::AltModifier, RemoteControlEvent::OptionFlag},
    {Qt::MetaModifier, RemoteControlEvent::CommandFlag},
};

} // namespace

RemoteControlEvent RemoteControlEvent::mouse(Kind kind, QPointF location, Button button)
{
    RemoteControlEvent event;
    event.kind = kind;
    event.location = location;
    event.button = button;
    return event;
}

RemoteControlEvent RemoteControlEvent::scrollWheel(double deltaX, double deltaY)
{
    RemoteControlEvent event;
    event.kind = Kind::ScrollWheel;
    event.deltaX = deltaX;
    event.deltaY = deltaY;
    return event;
}

RemoteControlEvent RemoteControlEvent::key(Kind kind, const QString &characters, quint64 modifierFlags)
{
    RemoteControlEvent event;
    event.kind = kind;
    event.characters = characters;
    event.modifierFlags = modifierFlags;
    return event;
}

RemoteControlEvent RemoteControlEvent::commandEvent(CommandName command)
{
    RemoteControlEvent event;
    event.kind = Kind::Command;
    event.command = command;
    return event;
}

QString RemoteControlEvent::wireName(CommandName command)
{
    switch (command) {
    case CommandName::SelectScreen:
        return QStringLiteral("switchscreen");
    case CommandName::DisableRemoteControl:
        return QStringLiteral("cancelremotecontrol");
    case CommandName::StopScreenSharing:
        return QStringLiteral("cancelscreensharing");
    }
    return {};
}

quint64 RemoteControlEvent::modifierFlagsFromQt(Qt::KeyboardModifiers modifiers, bool capsLock)
{
    quint64 flags = capsLock ? CapsLockFlag : 0;
    for (const auto &row : ModifierTable)
        if (modifiers & row.qt)
            flags |= row.flag;
    return flags;
}

Qt::KeyboardModifiers RemoteControlEvent::qtModifiersFromFlags(quint64 flags)
{
    Qt::KeyboardModifiers modifiers;
    for (const auto &row : ModifierTable)
        if (flags & row.flag)
            modifiers |= row.qt;
    return modifiers;
}

QString RemoteControlEvent::description() const
{
    static const char *buttons[] = {"left", "right", "other"};
    const QString at = QStringLiteral("%1,%2").arg(location.x()).arg(location.y());
    switch (kind) {
    case Kind::MouseMoved:
        return QStringLiteral("mouseMoved ") + at;
    case Kind::MouseDown:
        return QStringLiteral("mouseDown %1 %2").arg(QLatin1String(buttons[int(button)]), at);
    case Kind::MouseUp:
        return QStringLiteral("mouseUp %1 %2").arg(QLatin1String(buttons[int(button)]), at);
    case Kind::ScrollWheel:
        return QStringLiteral("scrollWheel %1,%2").arg(deltaX).arg(deltaY);
    case Kind::KeyDown:
    case Kind::KeyUp: {
        QString shown;
        for (const QChar c : characters)
            shown += c.unicode() < 32 ? QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0')) : QString(c);
        return QStringLiteral("%1 \"%2\" 0x%3")
            .arg(kind == Kind::KeyDown ? QStringLiteral("keyDown") : QStringLiteral("keyUp"), shown)
            .arg(modifierFlags, 0, 16);
    }
    case Kind::Command:
        return QStringLiteral("command ") + wireName(command);
    }
    return {};
}

namespace RemoteControl {

void install(ClientContext &context, QXmppClientExtension *extension, RemoteControlModuleProtocol *module)
{
    context.setService(module);
    context.addStreamExtension(extension);
}

} // namespace RemoteControl
