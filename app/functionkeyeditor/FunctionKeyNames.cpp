/*
 * Builds the name proposed for a key from its kind and value, and adapts an existing name when the
 * value changes. The update functions compare the present name with the former default: an equal
 * or empty name is replaced whole, another one at most from its first bracket on. The comparison
 * uses translated text, so a default made in another language counts as typed by the user.
 */
#include "FunctionKeyNames.h"

#include "FunctionKeyEditorConstants.h"

#include <QCoreApplication>

namespace FunctionKeyNames {

namespace {

using Kind = FunctionKey::FunctionKeyType;

// The context comment keeps these prefixes apart from equal texts used elsewhere, such as the
// field title "Call list", so each can have its own translation.
QString prefixText(const char *source)
{
    return QCoreApplication::translate(FunctionKeyEditorConstants::TranslationContext, source, "Function key name prefixes");
}

} // namespace

std::optional<QString> defaultNamePrefix(const FunctionKey &key)
{
    const Kind &kind = key.functionKeyType();
    if (kind == Kind::forwardnumber || kind == Kind::forward)
        return prefixText("Redirection");
    if (kind == Kind::grouplogin)
        return prefixText("Group");
    if (kind == Kind::donotdisturb)
        return prefixText("DND");
    if (kind == Kind::completionofcallstobusysubscriber)
        return prefixText("Call Completion on Busy");
    if (kind == Kind::parkandorbit)
        return prefixText("P+O");
    if (kind == Kind::signalnumber)
        return prefixText("Display number");
    if (kind == Kind::moduleactivation)
        return prefixText("Module");
    if (kind == Kind::addressbook) {
        // The prefix depends on the action here, so the action must be set before a name is
        // computed.
        const auto &request = key.addressbookRequest();
        if (request && *request == FunctionKey::AddressbookRequest::contactlist)
            return prefixText("Contact list");
        if (request && *request == FunctionKey::AddressbookRequest::contactsearch)
            return prefixText("Contact search");
        return std::nullopt;
    }
    if (kind == Kind::phonecalllist)
        return prefixText("Call list");
    if (kind == Kind::phonedtmf)
        return prefixText("Dial tones");
    if (kind == Kind::phonegenericurl)
        return prefixText("URL");
    return std::nullopt;
}

std::optional<QString> defaultName(const FunctionKey &key, const std::optional<QString> &value)
{
    const auto prefix = defaultNamePrefix(key);
    if (!value)
        return prefix;
    // Only an absent value drops the brackets; an empty one that is present still gets them, so
    // "P+O" with "" gives "P+O []".
    if (prefix && !prefix->isEmpty())
        return *prefix + QStringLiteral(" [") + *value + QLatin1Char(']');
    return value;
}

std::optional<QString> joinedValue(const QStringList &values)
{
    if (values.isEmpty())
        return std::nullopt;
    return values.join(QStringLiteral(", "));
}

std::optional<QString> defaultName(const FunctionKey &key, const QStringList &values)
{
    return defaultName(key, joinedValue(values));
}

void updateName(FunctionKey &key, const std::optional<QString> &oldValue, const std::optional<QString> &newValue)
{
    const QString &name = key.name();
    // With the old value 12 and the new value 14, "P+O [12]" is the old default and becomes "P+O
    // [14]". A default of none is written as the empty name.
    if (name.isEmpty() || std::optional<QString>(name) == defaultName(key, oldValue)) {
        key.setName(defaultName(key, newValue).value_or(QString()));
        return;
    }
    // Cuts at the first bracket, so "Desk [12]" becomes "Desk [14]" and text after the old bracket
    // is not kept. A name without a bracket stays as it is.
    const int bracket = name.indexOf(QLatin1Char('['));
    if (bracket < 0)
        return;
    if (newValue)
        key.setName(name.left(bracket) + QLatin1Char('[') + *newValue + QLatin1Char(']'));
    else
        key.setName(name.left(bracket));
}

void updateName(FunctionKey &key, const QStringList &oldValues, const QStringList &newValues)
{
    updateName(key, joinedValue(oldValues), joinedValue(newValues));
}

void updateNameForDefaultName(FunctionKey &key, const std::optional<QString> &oldDefaultName, const QString &newDefaultName)
{
    const QString &name = key.name();
    if (name.isEmpty() || std::optional<QString>(name) == oldDefaultName) {
        key.setName(newDefaultName);
        return;
    }
    // Takes the new bracketed part from the new default: "Desk [12]" with "P+O [14]" gives "Desk
    // [14]". If either text has no bracket, the name stays.
    const int newBracket = newDefaultName.indexOf(QLatin1Char('['));
    const int bracket = name.indexOf(QLatin1Char('['));
    if (newBracket < 0 || bracket < 0)
        return;
    key.setName(name.left(bracket) + newDefaultName.mid(newBracket));
}

} // namespace FunctionKeyNames
