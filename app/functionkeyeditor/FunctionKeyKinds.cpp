/*
 * Supplies the fixed lists of key kinds and forwarding conditions, and turns raw values into the
 * text the user sees. Both naming functions go through shownName, which tries the Qt translation
 * first, then an English table, then the raw string. The tables are function-local statics, built
 * on the first call and only read afterwards.
 */
#include "FunctionKeyKinds.h"

#include "FunctionKeyEditorConstants.h"
#include "ManagedConferenceParticipant.h"

#include <QCoreApplication>
#include <QHash>

namespace FunctionKeyKinds {

QList<Kind> allCases()
{
    return {Kind::busylampfield,
            Kind::quickdial,
            Kind::forwardnumber,
            Kind::forward,
            Kind::grouplogin,
            Kind::donotdisturb,
            Kind::completionofcallstobusysubscriber,
            Kind::parkandorbit,
            Kind::signalnumber,
            Kind::moduleactivation,
            Kind::addressbook,
            Kind::phonecalllist,
            Kind::phonedtmf,
            Kind::phonegenericurl,
            Kind::separator};
}

namespace {

// The "FunctionKeysEditing" text for a raw value; without a translation the English name, else the raw value.
QString shownName(const QString &raw, const char *comment, const QHash<QString, QString> &english)
{
    // translate() takes a plain C string, so the UTF-8 bytes are held in a local for the length of
    // the call.
    const QByteArray key = raw.toUtf8();
    const QString translated =
        QCoreApplication::translate(FunctionKeyEditorConstants::TranslationContext, key.constData(), comment);
    // Qt hands back the source text when it finds no translation, so a result equal to raw counts
    // as untranslated. Without a translation "BUSY" becomes "Busy" through the table, and a value
    // missing there, say "XYZ", stays "XYZ".
    return translated != raw ? translated : english.value(raw, raw);
}

} // namespace

QString displayName(const Kind &kind)
{
    // Keyed by the raw strings of the kinds. A kind added to allCases() needs an entry here too,
    // or it shows its raw string wherever no translation exists.
    static const QHash<QString, QString> english{
        {QStringLiteral("BUSYLAMPFIELD"), QStringLiteral("Busy Lamp Field")},
        {QStringLiteral("QUICKDIAL"), QStringLiteral("Quick Dial")},
        {QStringLiteral("FORWARDNUMBER"), QStringLiteral("Forward Number")},
        {QStringLiteral("FORWARD"), QStringLiteral("Call Forwarding")},
        {QStringLiteral("GROUPLOGIN"), QStringLiteral("Group Login")},
        {QStringLiteral("DONOTDISTURB"), QStringLiteral("Do Not Disturb")},
        {QStringLiteral("COMPLETIONOFCALLSTOBUSYSUBSCRIBER"), QStringLiteral("Callback When Free")},
        {QStringLiteral("PARKANDORBIT"), QStringLiteral("Park and Orbit")},
        {QStringLiteral("SIGNALNUMBER"), QStringLiteral("Shown Number")},
        {QStringLiteral("MODULEACTIVATION"), QStringLiteral("Module Activation")},
        {QStringLiteral("ADDRESSBOOK"), QStringLiteral("Address Book")},
        {QStringLiteral("PHONECALLLIST"), QStringLiteral("Call List")},
        {QStringLiteral("PHONEDTMF"), QStringLiteral("DTMF Tones")},
        {QStringLiteral("PHONEGENERICURL"), QStringLiteral("Web Address")},
        {QStringLiteral("SEPARATOR"), QStringLiteral("Separator")},
    };
    return shownName(kind.rawValue(), nullptr, english);
}

QString valueDisplayName(const QString &raw, const char *comment)
{
    // One table serves forwarding conditions, address book actions and call lists alike. The
    // comment argument separates only the translations, so a raw value used in two of these groups
    // would share its English name.
    static const QHash<QString, QString> english{
        {QStringLiteral("ALWAYS"), QStringLiteral("Always")},
        {QStringLiteral("BUSY"), QStringLiteral("Busy")},
        {QStringLiteral("TIMEOUT"), QStringLiteral("No Answer")},
        {QStringLiteral("CONTACTLIST"), QStringLiteral("Contact List")},
        {QStringLiteral("CONTACTSEARCH"), QStringLiteral("Contact Search")},
        {QStringLiteral("INCOMING"), QStringLiteral("Incoming")},
        {QStringLiteral("OUTGOING"), QStringLiteral("Outgoing")},
        {QStringLiteral("MISSED"), QStringLiteral("Missed")},
    };
    return shownName(raw, comment, english);
}

QList<FunctionKey::ForwardType> forwardTypes()
{
    return {FunctionKey::ForwardType::always, FunctionKey::ForwardType::busy, FunctionKey::ForwardType::timeout};
}

bool isBLFOrQuickDial(const Kind &kind)
{
    return kind == Kind::busylampfield || kind == Kind::quickdial;
}

} // namespace FunctionKeyKinds

bool isUser(const ManagedConferenceParticipant &participant)
{
    return participant.userID() != 0;
}
