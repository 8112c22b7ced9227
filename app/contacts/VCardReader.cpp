/*
 * Turns vCard text into contacts and contacts back into vCard 3.0 text. read() first joins
 * physical lines into logical ones, then splits each into a Property, gathers the properties
 * between BEGIN and END in a Card, and gives out identifiers once the number of cards is known.
 * write() emits a smaller set of properties in a fixed order, and VCardFolderAddressBook compares
 * its bytes to recognise its own files. The functions share no state, so they can run on several
 * threads at once.
 */
#include "VCardReader.h"

#include <QSet>

namespace {

// One logical line taken apart. Parameter values are in lower case after parseProperty(), so they
// are compared with lower-case literals; the value keeps its case and escapes.
struct Property {
    QByteArray name;                             // upper case, group dropped
    QList<QPair<QByteArray, QByteArray>> params; // names upper case; a bare 2.1 parameter has the name "TYPE"
    QByteArray value;
};

// Splits text at unescaped separators (a backslash escapes the next character).
QList<QByteArray> splitUnescaped(const QByteArray &text, char separator)
{
    QList<QByteArray> parts;
    QByteArray current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '\\' && i + 1 < text.size()) {
            // The backslash stays in the part, because unescape() needs it later: "A\;B;C" gives
            // "A\;B" and "C".
            current.append(c);
            current.append(text.at(++i));
        } else if (c == separator) {
            parts.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    // The last part is added even when empty, so the result has at least one element.
    parts.append(current);
    return parts;
}

// Works in one pass, so an escaped backslash followed by "n" gives a backslash and an "n", not a
// line break. A lone backslash at the end is kept. The bytes are decoded as UTF-8 only after that.
QString unescape(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '\\' && i + 1 < text.size()) {
            const char next = text.at(++i);
            out.append(next == 'n' || next == 'N' ? '\n' : next);
        } else {
            out.append(c);
        }
    }
    return QString::fromUtf8(out).trimmed();
}

// "=C3=A9" becomes the two UTF-8 bytes of one letter. Something that is no hex pair, such as "=zz"
// or a final "=", passes through unchanged.
QByteArray decodeQuotedPrintable(const QByteArray &text)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '=' && i + 2 < text.size()) {
            bool ok = false;
            const int byte = text.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(byte));
                i += 2;
                continue;
            }
        }
        out.append(c);
    }
    return out;
}

// Parses "group.NAME;P=V;BARE:value"; false for a line without a colon.
bool parseProperty(const QByteArray &line, Property *property)
{
    // A colon inside quotes belongs to a parameter: in TEL;X="a:b":123 the value is 123.
    qsizetype colon = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) == '"')
            quoted = !quoted;
        else if (line.at(i) == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    // Zero is refused as well, since the line would have no name.
    if (colon <= 0)
        return false;
    const QList<QByteArray> head = line.left(colon).split(';');
    QByteArray name = head.first().trimmed().toUpper();
    // "item1.TEL" becomes "TEL".
    if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0)
        name = name.mid(dot + 1);
    property->name = name;
    // The caller reuses one Property for all lines, so the parameters of the line before must go.
    property->params.clear();
    for (qsizetype i = 1; i < head.size(); ++i) {
        const QByteArray param = head.at(i).trimmed();
        const qsizetype equals = param.indexOf('=');
        // "TEL;HOME;VOICE" yields the types home and voice, and "TEL;TYPE=home,voice" yields the
        // same two, so phoneLabel() need not know the vCard version.
        if (equals < 0)
            property->params.append({QByteArrayLiteral("TYPE"), param.toLower()});
        else
            for (const QByteArray &value : param.mid(equals + 1).split(','))
                property->params.append(
                    {param.left(equals).trimmed().toUpper(), QByteArray(value).replace('"', "").trimmed().toLower()});
    }
    property->value = line.mid(colon + 1);
    return true;
}

// Gives the first value under an upper-case name, or an empty array when there is none.
QByteArray param(const Property &property, const char *name)
{
    for (const auto &p : property.params)
        if (p.first == name)
            return p.second;
    return {};
}

// The kind of a number from all its types, as an address book labels it: a home or work fax is a fax, a mobile is a
// mobile wherever it is, then the main number, then home and work.
QString phoneLabel(const Property &property)
{
    QSet<QByteArray> types;
    for (const auto &p : property.params)
        if (p.first == "TYPE")
            types.insert(p.second);
    if (types.contains("fax"))
        return QStringLiteral("fax");
    if (types.contains("cell") || types.contains("iphone") || types.contains("mobile"))
        return QStringLiteral("cell");
    for (const char *kind : {"main", "home", "work"})
        if (types.contains(kind))
            return QString::fromLatin1(kind);
    // Without a known kind the label is empty; the number itself is still kept.
    return {};
}

// The parts of a structured name component, blank-separated ("Anna,Maria" holds two middle names).
QString nameComponent(const QByteArray &value)
{
    // Split before unescaping, so an escaped comma stays in the text: "Smith\, Jr" is one part.
    // Empty parts drop out, and "Anna,,Maria" gives "Anna Maria".
    QStringList parts;
    for (const QByteArray &part : splitUnescaped(value, ','))
        if (const QString text = unescape(part); !text.isEmpty())
            parts.append(text);
    return parts.join(QLatin1Char(' '));
}

// Takes inline base64 in either form: a data URI, where "data:image/png;base64,AAAA" leaves
// "AAAA", or a plain value with ENCODING=b or BASE64.
QByteArray photoBytes(const Property &property)
{
    QByteArray value = property.value.trimmed();
    if (value.startsWith("data:")) {
        const qsizetype comma = value.indexOf(',');
        if (comma < 0 || !value.left(comma).contains(";base64"))
            return {};
        value = value.mid(comma + 1);
    } else {
        const QByteArray encoding = param(property, "ENCODING");
        if (encoding != "b" && encoding != "base64")
            return {}; // a link to elsewhere is not followed
    }
    value.replace(' ', "").replace('\t', "");
    return QByteArray::fromBase64(value);
}

// A card between its BEGIN and END. UID, formatted name and flags are kept aside because
// properties come in any order and their use depends on the others.
struct Card {
    VCardContact vcard;
    QString uid;
    QString formattedName;
    bool hasName = false;
    bool organization = false; // the card stands for a company (KIND:org, X-ABShowAs:COMPANY)
};

// A card without a structured name takes its formatted name (the first word as given name, the rest as family
// name), unless that names the company the card stands for.
void finish(Card &card)
{
    // Has to run at END, when N, ORG and KIND have all been seen. "Anna Maria Berg" gives the
    // given name "Anna" and the family name "Maria Berg"; a single word becomes the given name
    // alone.
    AddressBookContact &c = card.vcard.contact;
    const QString formatted = card.formattedName.simplified();
    if (card.hasName || formatted.isEmpty() || card.organization || formatted == c.organizationName.simplified())
        return;
    const qsizetype blank = formatted.indexOf(QLatin1Char(' '));
    c.givenName = blank < 0 ? formatted : formatted.left(blank);
    c.familyName = blank < 0 ? QString() : formatted.mid(blank + 1);
}

} // namespace

namespace VCardReader {

// False means a size or count limit was exceeded; the list is then empty, since it is filled only
// at the very end. Text without a finished card gives true and an empty list. With withPhotos
// false, photos are not decoded.
bool read(const QByteArray &data, const QString &idPrefix, bool withPhotos, QList<VCardContact> *contacts)
{
    contacts->clear();
    if (data.size() > MaxFileBytes)
        return false;
    // Logical lines: a line that starts with a blank or tab continues the one before; quoted-printable values
    // continue after a trailing "=".
    QList<QByteArray> lines;
    QByteArray current;
    bool softBreak = false;
    // Closes the logical line gathered so far and checks its length, with a separate limit for
    // photos. Empty lines are dropped.
    const auto flush = [&]() -> bool {
        if (!current.isEmpty()) {
            const bool photo = current.size() > 5 && current.left(5).toUpper() == "PHOTO";
            if (current.size() > (photo ? MaxPhotoBytes : MaxLineBytes))
                return false;
            lines.append(current);
        }
        current.clear();
        return true;
    };
    for (QByteArray raw : data.split('\n')) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        // Tested before folding, because after a soft break a leading blank is part of the value.
        // The "=" goes and the next line joins on: "ab=" and "cd" give "abcd".
        if (softBreak) {
            current.chop(1);
            current.append(raw);
        } else if (!raw.isEmpty() && (raw.at(0) == ' ' || raw.at(0) == '\t') && !current.isEmpty()) {
            // Just the one folding character is removed: "FN:An" followed by " na" gives
            // "FN:Anna".
            current.append(raw.mid(1));
        } else {
            if (!flush())
                return false;
            current = raw;
        }
        // Checked while joining, so that a long run of continuation lines is stopped before
        // flush() gets to see it.
        if (current.size() > MaxPhotoBytes)
            return false;
        // Only a quoted-printable parameter, before the value, makes a trailing "=" a soft break.
        softBreak = current.endsWith('=') && current.left(current.indexOf(':')).toUpper().contains("QUOTED-PRINTABLE");
    }
    // The last logical line has no successor that would flush it.
    if (!flush())
        return false;

    QList<Card> cards;
    // Empty outside BEGIN and END, where properties are skipped. A BEGIN before the END starts
    // afresh, and a card without an END is left out.
    std::optional<Card> card;
    Property property;
    for (const QByteArray &line : lines) {
        if (!parseProperty(line, &property))
            continue;
        const QByteArray upperValue = property.value.trimmed().toUpper();
        if (property.name == "BEGIN" && upperValue == "VCARD") {
            if (cards.size() >= MaxCards)
                return false;
            card.emplace();
            continue;
        }
        if (!card)
            continue;
        if (property.name == "END" && upperValue == "VCARD") {
            finish(*card);
            cards.append(std::move(*card));
            card.reset();
            continue;
        }
        QByteArray value = property.value;
        if (param(property, "ENCODING") == "quoted-printable")
            value = decodeQuotedPrintable(value);
        AddressBookContact &c = card->vcard.contact;
        // Missing components read as empty, so "N:Berg;Anna" is enough. An N that yields no
        // personName() leaves hasName false, and finish() falls back on FN.
        if (property.name == "N") {
            // family;given;additional;prefix;suffix
            const QList<QByteArray> parts = splitUnescaped(value, ';');
            c.familyName = nameComponent(parts.value(0));
            c.givenName = nameComponent(parts.value(1));
            c.middleName = nameComponent(parts.value(2));
            c.namePrefix = nameComponent(parts.value(3));
            c.nameSuffix = nameComponent(parts.value(4));
            card->hasName = !c.personName().isEmpty();
        } else if ((property.name == "KIND" && upperValue == "ORG") ||
                   (property.name == "X-ABSHOWAS" && upperValue == "COMPANY")) {
            card->organization = true;
        } else if (property.name == "FN") {
            card->formattedName = unescape(value);
        } else if (property.name == "ORG") {
            // Only the first component, the organization itself, is kept; department names after
            // it are dropped.
            c.organizationName = unescape(splitUnescaped(value, ';').value(0));
        } else if (property.name == "UID") {
            card->uid = unescape(value);
        } else if (property.name == "TEL") {
            QString number = unescape(value);
            if (number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
                number = number.mid(4);
            // Number and label are appended together, so both lists keep the same indexes, which
            // write() relies on. Numbers over the limit are left out without failing the card.
            if (!number.isEmpty() && c.phoneNumbers.size() < MaxNumbersPerCard) {
                c.phoneNumbers.append(number);
                c.phoneLabels.append(phoneLabel(property));
            }
        } else if (property.name == "PHOTO" && withPhotos && card->vcard.photo.isEmpty()) {
            // The first photo that decodes to something counts; after an undecodable one the next
            // is tried.
            card->vcard.photo = photoBytes(property);
        }
    }
    for (int i = 0; i < cards.size(); ++i) {
        Card &each = cards[i];
        QString id = each.uid.left(256);
        // Without a UID a lone card is named by the prefix, otherwise the zero-based position is
        // added: the third card of "friends.vcf" becomes "friends.vcf#2". Such an identifier
        // changes when cards before it come or go.
        if (id.isEmpty())
            id = cards.size() == 1 ? idPrefix : idPrefix + QLatin1Char('#') + QString::number(i);
        each.vcard.contact.identifier = id;
        contacts->append(std::move(each.vcard));
    }
    return true;
}

namespace {
// Reverses unescape(). The backslash has to be doubled first, or the backslashes added for ";",
// "," and line breaks would be doubled as well.
QByteArray escaped(const QString &text)
{
    QString out = text;
    out.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char(';'), QLatin1String("\\;"))
        .replace(QLatin1Char(','), QLatin1String("\\,"))
        .replace(QLatin1Char('\n'), QLatin1String("\\n"))
        .remove(QLatin1Char('\r'));
    return out.toUtf8();
}
} // namespace

// Lines are not folded and a photo is not written. A change to the order or format here makes
// checkOwnCard() refuse the files written before it.
QByteArray write(const VCardContact &vcard)
{
    const AddressBookContact &c = vcard.contact;
    QByteArray out = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    if (!c.identifier.isEmpty())
        out += "UID:" + escaped(c.identifier) + "\r\n";
    out += "N:" + escaped(c.familyName) + ';' + escaped(c.givenName) + ';' + escaped(c.middleName) + ';' + escaped(c.namePrefix) +
           ';' + escaped(c.nameSuffix) + "\r\n";
    out += "FN:" + escaped(c.fullName()) + "\r\n";
    if (!c.organizationName.isEmpty())
        out += "ORG:" + escaped(c.organizationName) + "\r\n";
    for (int i = 0; i < c.phoneNumbers.size(); ++i) {
        // A label list shorter than the numbers gives an empty label, and the TYPE parameter is
        // then left out.
        const QString label = c.phoneLabels.value(i);
        out +=
            "TEL" + (label.isEmpty() ? QByteArray() : ";TYPE=" + escaped(label)) + ':' + escaped(c.phoneNumbers.at(i)) + "\r\n";
    }
    out += "END:VCARD\r\n";
    return out;
}

} // namespace VCardReader
