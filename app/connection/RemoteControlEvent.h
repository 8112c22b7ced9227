#pragma once

#include <QDomDocument>
#include <QDomElement>
#include <QMetaType>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <optional>

// One input event for, or command to, the call partner whose screen this client controls. The remote-control
// module sends them; the video window makes them from the user's input over the partner's video.
struct RemoteControlEvent {
    enum class Kind { MouseMoved, MouseDown, MouseUp, ScrollWheel, KeyDown, KeyUp, Command };
    enum class Button { Left, Right, Other };
    enum class CommandName { SelectScreen, DisableRemoteControl, StopScreenSharing };

    // The modifier bits on the wire, as the partner's side reads them.
    static constexpr quint64 CapsLockFlag = 1 << 16;
    static constexpr quint64 ShiftFlag = 1 << 17;
    static constexpr quint64 ControlFlag = 1 << 18;
    static constexpr quint64 OptionFlag = 1 << 19;
    static constexpr quint64 CommandFlag = 1 << 20;
    static constexpr quint64 DeviceIndependentFlagsMask = 0xffff0000;
    // The special keys of the protocol.
    static constexpr char16_t ShiftKey = 0x10;
    static constexpr char16_t ControlKey = 0x11;
    static constexpr char16_t MenuKey = 0x12;
    static constexpr char16_t CapsLockKey = 0x14;

    // The wire: the element "event" with its "type" and children (see RemoteControlEvent.cpp for the grammar).
    static constexpr const char *ElementName = "event";
    static constexpr const char *MouseMovedType = "mouse-moved";
    static constexpr const char *MouseButtonType = "mouse-button";
    static constexpr const char *ScrollWheelType = "scroll-wheel";
    static constexpr const char *KeyPressType = "key-press";
    static constexpr const char *CommandType = "command";
    // Received character lists longer than this are refused (a key event carries one key's text).
    static constexpr int MaxCharacterListLength = 4096;

    // The platform event types under which a received event is posted.
    enum EventType {
        NullEventType = 0,
        LeftMouseDownType = 1,
        LeftMouseUpType = 2,
        RightMouseDownType = 3,
        RightMouseUpType = 4,
        MouseMovedEventType = 5,
        LeftMouseDraggedType = 6,
        RightMouseDraggedType = 7,
        KeyDownType = 10,
        KeyUpType = 11,
        FlagsChangedType = 12,
        ScrollWheelEventType = 22,
        OtherMouseDownType = 25,
        OtherMouseUpType = 26,
        OtherMouseDraggedType = 27,
    };

    Kind kind = Kind::MouseMoved;
    QPointF location;
    Button button = Button::Left;
    double deltaX = 0;
    double deltaY = 0;
    QString characters;
    quint64 modifierFlags = 0;
    CommandName command = CommandName::SelectScreen;

    static RemoteControlEvent mouse(Kind kind, QPointF location, Button button = Button::Left);
    static RemoteControlEvent scrollWheel(double deltaX, double deltaY);
    static RemoteControlEvent key(Kind kind, const QString &characters, quint64 modifierFlags);
    static RemoteControlEvent commandEvent(CommandName command);
    // The command's name on the wire: "switchscreen", "cancelremotecontrol", "cancelscreensharing".
    static QString wireName(CommandName command);
    static std::optional<CommandName> commandNamed(const QString &wireName);
    // Qt's keyboard modifiers as the wire's bits: Shift, Control, Alt (Option) and Meta (Command); Caps Lock is not
    // a Qt modifier and is given apart.
    static quint64 modifierFlagsFromQt(Qt::KeyboardModifiers modifiers, bool capsLock = false);
    // The other way, for the side that posts received events.
    static Qt::KeyboardModifiers qtModifiersFromFlags(quint64 flags);

    // Readable form for tests: "mouseDown left 960,540", "keyDown \"a\" 0x40000".
    QString description() const;
    // The form logs carry: the kind and its values, never typed characters ("keyDown 1 character 0x40000").
    QString loggedDescription() const;

    // The element "event" in document (not added to it). Coordinates and deltas are rounded half away from zero;
    // one that is not finite is written as 0 and one beyond 64 bits as the nearest 64-bit value.
    QDomElement xmlElement(QDomDocument &document) const;
    // The strict reader: none for any defect but undecodable entries of the character list, which are skipped.
    static std::optional<RemoteControlEvent> fromXmlElement(const QDomElement &element);
    // The platform event type (EventType) a button or key event is posted as; 0 for moves and commands.
    int eventType() const;
    // Key events whose characters are empty or exactly one special key's code point change modifiers only.
    bool isModifierChange() const;
    // The same case and equal values of what that case carries (points and deltas exactly); other fields do not count.
    bool operator==(const RemoteControlEvent &other) const;
};

// The remote-control module as the video parts reach it (its own subsystem builds it): the partners that allow this
// client to control their screen, following a partner's permission, sending events to a partner, and letting the
// partner control this computer on a display. The module is a QObject and posts its notifications (below) with
// itself as the object; their observers take them from the module only. Main thread.
class RemoteControlModuleProtocol {
public:
    virtual ~RemoteControlModuleProtocol() = default;
    virtual QSet<QString> enabledJIDs() const = 0;
    virtual void subscribe(const QString &jid) = 0;
    virtual void unsubscribe(const QString &jid) = 0;
    // Sent only while the stream is up and the partner allows control.
    virtual void send(const RemoteControlEvent &event, const QString &jid) = 0;
    virtual bool isRemoteControlEnabled() const = 0;
    virtual void enableRemoteControl(quint32 display) = 0;
    virtual void disableRemoteControl() = 0;
};

inline constexpr const char *RemoteControlModuleEnabledJIDsDidChangeNotification =
    "RemoteControlModuleEnabledJIDsDidChangeNotification";
inline constexpr const char *RemoteControlModuleDidReceiveStopScreenSharingCommandNotification =
    "RemoteControlModuleDidReceiveStopScreenSharingCommandNotification";

inline constexpr const char *RemoteControlModuleDidReceiveSelectScreenCommandNotification =
    "RemoteControlModuleDidReceiveSelectScreenCommandNotification";
inline constexpr const char *RemoteControlModuleDidReceiveDisableRemoteControlCommandNotification =
    "RemoteControlModuleDidReceiveDisableRemoteControlCommandNotification";
// isRemoteControlEnabled() changed (both ways); no user info.
inline constexpr const char *RemoteControlModuleIsRemoteControlEnabledDidChangeNotification =
    "RemoteControlModuleIsRemoteControlEnabledDidChangeNotification";
// The user-info key of the command notifications: the sender's full JID.
inline constexpr const char *RemoteControlModuleJabberIDKey = "jabberID";

class ClientContext;
class QXmppClientExtension;

// Plugging the remote-control subsystem's module into a context (its module's install()): the context's
// RemoteControlModuleProtocol service, which ServiceRegistry::remoteControlModule() reads (none until then; tests set
// their own), and a stream extension of the context, attached to the stream before every login however late it is
// added. The module is both; the context keeps it until a stream takes it.
namespace RemoteControl {
void install(ClientContext &context, QXmppClientExtension *extension, RemoteControlModuleProtocol *module);
template <typename Module>
void install(ClientContext &context, Module *module)
{
    install(context, module, module);
}
} // namespace RemoteControl
