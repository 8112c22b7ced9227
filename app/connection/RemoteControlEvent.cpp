/*
 * Converts remote-input events to and from their XML form and works out how a received one is to
 * be posted. A factory function builds the event, xmlElement() writes it, and on the receiving
 * side fromXmlElement() picks the case by the "type" attribute, parses the children and ends in
 * the same factories. The kind decides which fields count; the rest keep their defaults and are
 * left out of writing, describing and comparing. Writer and reader share one set of name constants
 * and one command-name function, so a name changed there changes in both directions. Nothing is
 * remembered between calls.
 */
#include "RemoteControlEvent.h"

#include "ClientContext.h"
#include "Log.h"

#include <cmath>
#include <limits>

// The element "event", its "type" selecting the case and its children (in this order where present):
//   "location"  children "x", "y": decimal 64-bit integers (optional sign; no space, point or exponent)
//   "button"    children "index" (0 left, 1 right, 2 other) and "action" ("down" | "up")
//   "wheel"     children "deltax", "deltay": decimal 64-bit integers
//   "key"       children "action", "character" (code points as "0x" + lowercase hex, joined by ","), and
//               "modifierflags" ("0x" + lowercase hex)
//   "name"      a command's wire name
// Names are exact (case-sensitive), text is taken as it stands, the first child of a name counts, anything else is
// ignored.

namespace {

const QString Location = QStringLiteral("location");
const QString X = QStringLiteral("x");
const QString Y = QStringLiteral("y");
const QString ButtonElement = QStringLiteral("button");
const QString Index = QStringLiteral("index");
const QString Action = QStringLiteral("action");
const QString Wheel = QStringLiteral("wheel");
const QString DeltaX = QStringLiteral("deltax");
const QString DeltaY = QStringLiteral("deltay");
const QString Key = QStringLiteral("key");
const QString Character = QStringLiteral("character");
const QString ModifierFlags = QStringLiteral("modifierflags");
const QString Name = QStringLiteral("name");
const QString Type = QStringLiteral("type");
const QString Down = QStringLiteral("down");
const QString Up = QStringLiteral("up");
const QString HexPrefix = QStringLiteral("0x");

// Whole-text integers: only the radix's digits after an optional sign ("-" only where signed); empty, space,
// point or overflow fail.
std::optional<quint64> parseUnsigned(QStringView text, int radix)
{
    // One "+" is dropped here; a second one fails below as a non-digit, so "+5" is 5 and "++5" is
    // none.
    if (text.startsWith(QLatin1Char('+')))
        text = text.mid(1);
    // Checked after the sign is gone, so that a lone "+" fails too instead of reading as 0.
    if (text.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (const QChar c : text) {
        int digit = -1;
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9')
            digit = u - '0';
        else if (radix == 16 && u >= 'a' && u <= 'f')
            digit = u - 'a' + 10;
        else if (radix == 16 && u >= 'A' && u <= 'F')
            digit = u - 'A' + 10;
        // The -1 left by an unknown character fails here, which also covers the letters a to f
        // when the radix is 10.
        if (digit < 0 || digit >= radix)
            return std::nullopt;
        // Tests before multiplying, because the unsigned product would wrap silently. With radix
        // 10 and value 1844674407370955161, digit 5 gives the 64-bit maximum 18446744073709551615
        // and passes; for digit 6 the bound drops to 1844674407370955160 and the text is refused.
        if (value > (std::numeric_limits<quint64>::max() - quint64(digit)) / quint64(radix))
            return std::nullopt;
        value = value * quint64(radix) + quint64(digit);
    }
    return value;
}

// Takes the minus sign itself and leaves the digits to parseUnsigned(), then checks the magnitude
// against the limit of the side it falls on.
std::optional<qint64> parseSigned(QStringView text)
{
    bool negative = false;
    if (text.startsWith(QLatin1Char('-'))) {
        negative = true;
        text = text.mid(1);
        // parseUnsigned() would accept the plus, so "-+5" has to be refused here; "--5" fails
        // there by itself.
        if (text.startsWith(QLatin1Char('+')))
            return std::nullopt;
    }
    const auto magnitude = parseUnsigned(text, 10);
    if (!magnitude)
        return std::nullopt;
    // The negative side reaches one further: 9223372036854775808 is allowed after a minus and
    // refused without one.
    const quint64 limit =
        negative ? quint64(std::numeric_limits<qint64>::max()) + 1 : quint64(std::numeric_limits<qint64>::max());
    if (*magnitude > limit)
        return std::nullopt;
    // Negates while still unsigned, where wrapping is defined. Negating as qint64 would overflow
    // for the magnitude 9223372036854775808, which this way becomes the smallest qint64.
    return negative ? qint64(0 - *magnitude) : qint64(*magnitude);
}

// Half away from zero, into 64 bits; not finite gives 0.
qint64 wireInteger(double value)
{
    if (!std::isfinite(value))
        return 0;
    // Rounding comes before the range checks, so they test the very value that is converted: 12.5
    // gives 13 and -3.5 gives -4.
    const double rounded = std::round(value);
    // As a double this literal is 2^63, one more than the largest qint64. The comparison must
    // therefore include equality, since converting 2^63 itself would be undefined; the next
    // smaller double fits.
    if (rounded >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (rounded <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(rounded);
}

// Empty text still gives an element, only without a text node. The reader depends on that: a key
// event with no characters must carry its "character" child, or it would be refused as incomplete.
QDomElement textElement(QDomDocument &document, const QString &name, const QString &text)
{
    QDomElement element = document.createElement(name);
    if (!text.isEmpty())
        element.appendChild(document.createTextNode(text));
    return element;
}

// Lowercase and without padding, as the grammar wants: 0 gives "0x0" and 0x40000 gives "0x40000".
QString hex(quint64 value)
{
    return HexPrefix + QString::number(value, 16);
}

// None when the element or either coordinate is missing or malformed; a half-read point is never
// returned. The integers become doubles, so magnitudes above 2^53 may lose their lowest digits.
std::optional<QPointF> readLocation(const QDomElement &event)
{
    const QDomElement location = event.firstChildElement(Location);
    if (location.isNull())
        return std::nullopt;
    const QDomElement x = location.firstChildElement(X);
    const QDomElement y = location.firstChildElement(Y);
    if (x.isNull() || y.isNull())
        return std::nullopt;
    const auto px = parseSigned(x.text());
    const auto py = parseSigned(y.text());
    if (!px || !py)
        return std::nullopt;
    return QPointF(double(*px), double(*py));
}

// "down" true, "up" false, anything else none.
std::optional<bool> readAction(const QDomElement &parent)
{
    const QDomElement action = parent.firstChildElement(Action);
    if (action.isNull())
        return std::nullopt;
    const QString text = action.text();
    if (text == Down)
        return true;
    if (text == Up)
        return false;
    return std::nullopt;
}

// Lenient: entries that are no code point of a scalar are left out.
QString decodeCharacters(const QString &text)
{
    QString characters;
    if (text.isEmpty())
        return characters;
    for (QString piece : text.split(QLatin1Char(','))) {
        // The prefix is optional here, so "0x61" and "61" both give "a". The removal is
        // case-sensitive: "0X61" keeps its X and is skipped.
        piece.remove(HexPrefix);
        const auto value = parseUnsigned(piece, 16);
        // Surrogates and values above 0x10ffff are not characters on their own. "0x61,zz,0x1f600"
        // gives "a" and one emoji, which takes two UTF-16 units in the result.
        if (!value || *value > 0x10ffff || (*value >= 0xd800 && *value <= 0xdfff))
            continue;
        const char32_t scalar = char32_t(*value);
        characters += QString::fromUcs4(&scalar, 1);
    }
    return characters;
}

const char *kindName(RemoteControlEvent::Kind kind)
{
    switch (kind) {
    case RemoteControlEvent::Kind::MouseMoved:
        return "mouseMoved";
    case RemoteControlEvent::Kind::MouseDown:
        return "mouseDown";
    case RemoteControlEvent::Kind::MouseUp:
        return "mouseUp";
    case RemoteControlEvent::Kind::ScrollWheel:
        return "scrollWheel";
    case RemoteControlEvent::Kind::KeyDown:
        return "keyDown";
    case RemoteControlEvent::Kind::KeyUp:
        return "keyUp";
    case RemoteControlEvent::Kind::Command:
        return "command";
    }
    return "";
}

// Qt's modifier and the wire's bit, in one table both directions read.
const struct {
    // One row per modifier, each with a single wire bit. Caps Lock has no row because Qt has no
    // such modifier; modifierFlagsFromQt() adds its bit separately.
    Qt::KeyboardModifier qt;
    quint64 flag;
} ModifierTable[] = {
    {Qt::ShiftModifier, RemoteControlEvent::ShiftFlag},
    {Qt::ControlModifier, RemoteControlEvent::ControlFlag},
    {Qt::AltModifier, RemoteControlEvent::OptionFlag},
    {Qt::MetaModifier, RemoteControlEvent::CommandFlag},
};

} // namespace

// The kind is not checked: pass a move, a press or a release, as other kinds read fields that are
// not set here. For a move the button has no meaning.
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

// Expects KeyDown or KeyUp. The characters may be empty, which marks a change of modifiers only
// (see isModifierChange()).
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

// The single source of the command names, used for writing and, through commandNamed(), for
// reading. A new command needs its case here.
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

// Reverses wireName() by trying each command, so the two cannot disagree. A command left out of
// this list could be sent but would be refused on receipt.
std::optional<RemoteControlEvent::CommandName> RemoteControlEvent::commandNamed(const QString &name)
{
    for (const CommandName command :
         {CommandName::SelectScreen, CommandName::DisableRemoteControl, CommandName::StopScreenSharing})
        if (wireName(command) == name)
            return command;
    return std::nullopt;
}

// Shift and Alt with Caps Lock on give 0x20000 | 0x80000 | 0x10000 = 0xb0000.
quint64 RemoteControlEvent::modifierFlagsFromQt(Qt::KeyboardModifiers modifiers, bool capsLock)
{
    quint64 flags = capsLock ? CapsLockFlag : 0;
    for (const auto &row : ModifierTable)
        if (modifiers & row.qt)
            flags |= row.flag;
    return flags;
}

// Bits without a table row are dropped, Caps Lock among them: 0xb0000 comes back as Shift and Alt,
// so a caller that needs Caps Lock must test its flag itself.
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
    // Indexed by the Button value, so the order must follow the enum.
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

// Only key events carry typed text, so the other kinds can use description() unchanged.
QString RemoteControlEvent::loggedDescription() const
{
    if (kind != Kind::KeyDown && kind != Kind::KeyUp)
        return description();
    // Counts code points, not UTF-16 units, so one emoji is logged as one character.
    const int count = int(characters.toUcs4().size());
    return QStringLiteral("%1 %2 character%3 0x%4")
        .arg(QLatin1String(kindName(kind)))
        .arg(count)
        .arg(count == 1 ? QString() : QStringLiteral("s"))
        .arg(modifierFlags, 0, 16);
}

// Writes the type attribute and only the children of that kind, in the grammar's order. Pressing
// the right button at (12.5, -3.5) gives x "13", y "-4", index "1" and action "down".
QDomElement RemoteControlEvent::xmlElement(QDomDocument &document) const
{
    QDomElement event = document.createElement(QString::fromLatin1(ElementName));
    const auto addLocation = [&] {
        QDomElement element = document.createElement(Location);
        element.appendChild(textElement(document, X, QString::number(wireInteger(location.x()))));
        element.appendChild(textElement(document, Y, QString::number(wireInteger(location.y()))));
        event.appendChild(element);
    };
    switch (kind) {
    case Kind::MouseMoved:
        event.setAttribute(Type, QString::fromLatin1(MouseMovedType));
        addLocation();
        break;
    case Kind::MouseDown:
    case Kind::MouseUp: {
        event.setAttribute(Type, QString::fromLatin1(MouseButtonType));
        addLocation();
        QDomElement element = document.createElement(ButtonElement);
        // The enum's numeric value goes on the wire, so reordering Button would change the
        // protocol.
        element.appendChild(textElement(document, Index, QString::number(int(button))));
        element.appendChild(textElement(document, Action, kind == Kind::MouseDown ? Down : Up));
        event.appendChild(element);
        break;
    }
    case Kind::ScrollWheel: {
        event.setAttribute(Type, QString::fromLatin1(ScrollWheelType));
        QDomElement element = document.createElement(Wheel);
        element.appendChild(textElement(document, DeltaX, QString::number(wireInteger(deltaX))));
        element.appendChild(textElement(document, DeltaY, QString::number(wireInteger(deltaY))));
        event.appendChild(element);
        break;
    }
    case Kind::KeyDown:
    case Kind::KeyUp: {
        event.setAttribute(Type, QString::fromLatin1(KeyPressType));
        QDomElement element = document.createElement(Key);
        element.appendChild(textElement(document, Action, kind == Kind::KeyDown ? Down : Up));
        QStringList points;
        // Goes by code point, so a surrogate pair becomes one entry, as decodeCharacters()
        // expects. "a" with Control is written as "0x61" and flags "0x40000".
        for (const char32_t scalar : characters.toUcs4())
            points.append(hex(scalar));
        element.appendChild(textElement(document, Character, points.join(QLatin1Char(','))));
        element.appendChild(textElement(document, ModifierFlags, hex(modifierFlags)));
        event.appendChild(element);
        break;
    }
    case Kind::Command:
        event.setAttribute(Type, QString::fromLatin1(CommandType));
        event.appendChild(textElement(document, Name, wireName(command)));
        break;
    }
    return event;
}

std::optional<RemoteControlEvent> RemoteControlEvent::fromXmlElement(const QDomElement &element)
{
    // Logs just the tag and a shortened type, so typed characters stay out of the log and a long
    // received type cannot fill it. Runs before the null check, as a null element simply yields
    // empty strings.
    TVX_LOG_DEBUG("init(xmlElement:) xmlElement: <{} type=\"{}\">", element.tagName(), element.attribute(Type).left(32));
    if (element.isNull() || element.tagName() != QLatin1String(ElementName) || !element.hasAttribute(Type))
        return std::nullopt;
    const QString type = element.attribute(Type);
    if (type == QLatin1String(MouseMovedType)) {
        const auto location = readLocation(element);
        if (!location)
            return std::nullopt;
        return mouse(Kind::MouseMoved, *location);
    }
    if (type == QLatin1String(MouseButtonType)) {
        const auto location = readLocation(element);
        const QDomElement buttonElement = element.firstChildElement(ButtonElement);
        if (!location || buttonElement.isNull())
            return std::nullopt;
        const QDomElement index = buttonElement.firstChildElement(Index);
        const auto raw = index.isNull() ? std::nullopt : parseUnsigned(index.text(), 10);
        // Keeps the cast to Button below within the enum's values.
        if (!raw || *raw > 2)
            return std::nullopt;
        const auto down = readAction(buttonElement);
        if (!down)
            return std::nullopt;
        return mouse(*down ? Kind::MouseDown : Kind::MouseUp, *location, Button(*raw));
    }
    if (type == QLatin1String(ScrollWheelType)) {
        const QDomElement wheel = element.firstChildElement(Wheel);
        const QDomElement x = wheel.firstChildElement(DeltaX);
        const QDomElement y = wheel.firstChildElement(DeltaY);
        // Looking up a child of a null element gives null again, so one check after the lookups
        // covers a missing "wheel" as well as a missing delta.
        if (wheel.isNull() || x.isNull() || y.isNull())
            return std::nullopt;
        const auto dx = parseSigned(x.text());
        const auto dy = parseSigned(y.text());
        if (!dx || !dy)
            return std::nullopt;
        return scrollWheel(double(*dx), double(*dy));
    }
    if (type == QLatin1String(KeyPressType)) {
        const QDomElement keyElement = element.firstChildElement(Key);
        const QDomElement character = keyElement.firstChildElement(Character);
        const QDomElement flagsElement = keyElement.firstChildElement(ModifierFlags);
        if (keyElement.isNull() || character.isNull() || flagsElement.isNull())
            return std::nullopt;
        const QString characterText = character.text();
        // Checked before decoding, so an oversized list is never split. The limit counts the text
        // with prefixes and commas: about 819 entries such as "0x61".
        if (characterText.size() > MaxCharacterListLength)
            return std::nullopt;
        QString flagsText = flagsElement.text();
        // Stricter than the character entries: flags without the prefix make the whole event
        // invalid.
        if (!flagsText.startsWith(HexPrefix))
            return std::nullopt;
        flagsText.remove(HexPrefix);
        const auto flags = parseUnsigned(flagsText, 16);
        if (!flags)
            return std::nullopt;
        const auto down = readAction(keyElement);
        if (!down)
            return std::nullopt;
        // Undecodable entries are dropped without failing the event; if none decodes, the
        // characters are empty and the event counts as a modifier change.
        return key(*down ? Kind::KeyDown : Kind::KeyUp, decodeCharacters(characterText), *flags);
    }
    if (type == QLatin1String(CommandType)) {
        const QDomElement name = element.firstChildElement(Name);
        if (name.isNull())
            return std::nullopt;
        const auto command = commandNamed(name.text());
        if (!command)
            return std::nullopt;
        return commandEvent(*command);
    }
    return std::nullopt;
}

// Looks at the characters alone, not at the flags. The special keys each fit one UTF-16 unit, so
// any longer text is ordinary typing.
bool RemoteControlEvent::isModifierChange() const
{
    if (kind != Kind::KeyDown && kind != Kind::KeyUp)
        return false;
    if (characters.isEmpty())
        return true;
    if (characters.size() != 1)
        return false;
    const char16_t c = characters.at(0).unicode();
    return c == ShiftKey || c == ControlKey || c == MenuKey || c == CapsLockKey;
}

// Both tables follow the order of Button. A key event is split by isModifierChange(): pressing "a"
// gives 10, while pressing or releasing Shift (0x10) gives 12 both times.
int RemoteControlEvent::eventType() const
{
    static const int downs[] = {LeftMouseDownType, RightMouseDownType, OtherMouseDownType};
    static const int ups[] = {LeftMouseUpType, RightMouseUpType, OtherMouseUpType};
    switch (kind) {
    case Kind::MouseMoved:
    case Kind::Command:
        return NullEventType;
    case Kind::MouseDown:
        return downs[int(button)];
    case Kind::MouseUp:
        return ups[int(button)];
    case Kind::ScrollWheel:
        return ScrollWheelEventType;
    case Kind::KeyDown:
        return isModifierChange() ? FlagsChangedType : KeyDownType;
    case Kind::KeyUp:
        return isModifierChange() ? FlagsChangedType : KeyUpType;
    }
    return NullEventType;
}

// Being exact, it tells an event from its copy read back off the wire when rounding changed a
// value: 12.5 returns as 13. A NaN coordinate or delta makes an event unequal even to itself.
bool RemoteControlEvent::operator==(const RemoteControlEvent &other) const
{
    if (kind != other.kind)
        return false;
    // QPointF's own == is fuzzy.
    const bool sameLocation = location.x() == other.location.x() && location.y() == other.location.y();
    switch (kind) {
    case Kind::MouseMoved:
        return sameLocation;
    case Kind::MouseDown:
    case Kind::MouseUp:
        return sameLocation && button == other.button;
    case Kind::ScrollWheel:
        return deltaX == other.deltaX && deltaY == other.deltaY;
    case Kind::KeyDown:
    case Kind::KeyUp:
        return characters == other.characters && modifierFlags == other.modifierFlags;
    case Kind::Command:
        return command == other.command;
    }
    return false;
}

namespace RemoteControl {

// The header's template passes one object twice, once as each of its bases. The service pointer is
// then valid only as long as whoever holds the extension keeps that object alive.
void install(ClientContext &context, QXmppClientExtension *extension, RemoteControlModuleProtocol *module)
{
    context.setService(module);
    context.addStreamExtension(extension);
}

} // namespace RemoteControl
