/*
 * Decides whether function keys are complete and whether two of them coincide, and returns the
 * first failure found as an optional value. A single key is judged by the field its kind depends
 * on; a list first runs that check over its keys and then looks for duplicates. Both duplicate
 * checks rest on one string per key, built from the kind and the values that count, so comparing
 * keys becomes comparing strings. The error values convert to an Error and back by domain and
 * number.
 */
#include "FunctionKeyValidation.h"

#include "FunctionKeyEditorConstants.h"

#include <QCoreApplication>
#include <QSet>

namespace FunctionKeyValidation {

namespace {

using Kind = FunctionKey::FunctionKeyType;

QString errorText(const char *source)
{
    return QCoreApplication::translate(FunctionKeyEditorConstants::TranslationContext, source, "Error messages");
}

bool isBlank(const std::optional<QString> &value)
{
    return !value || value->trimmed().isEmpty();
}

template <typename List>
bool isEmptyList(const std::optional<List> &value)
{
    return !value || value->isEmpty();
}

// Texts and lists written so that two encodings are equal exactly when the values are (lengths before texts).
void appendRawText(QString &out, const QString &text)
{
    // The length in front keeps neighbouring texts apart: "a" then "bc" gives 1:a2:bc and "ab"
    // then "c" gives 2:ab1:c, where the bare texts would both read abc.
    out += QString::number(text.size()) + QLatin1Char(':') + text;
}

// Composing first makes an accented letter stored as one code point equal to the same letter
// stored as base plus accent; the length is then that of the composed form.
void appendText(QString &out, const QString &text)
{
    appendRawText(out, text.normalized(QString::NormalizationForm_C));
}

void appendText(QString &out, const std::optional<QString> &text)
{
    // An absent text becomes - while an empty one becomes +0: so the two do not compare as equal.
    if (!text) {
        out += QLatin1Char('-');
        return;
    }
    out += QLatin1Char('+');
    appendText(out, *text);
}

void appendTexts(QString &out, const std::optional<QStringList> &texts)
{
    if (!texts) {
        out += QLatin1Char('-');
        return;
    }
    // The texts a and bc give +2#1:a2:bc. Items keep their list order, so the same items in
    // another order give another encoding.
    out += QLatin1Char('+') + QString::number(texts->size()) + QLatin1Char('#');
    for (const QString &text : *texts)
        appendText(out, text);
}

void appendNumber(QString &out, const std::optional<qint64> &number)
{
    out += number ? QLatin1Char('+') + QString::number(*number) + QLatin1Char(';') : QStringLiteral("-");
}

void appendNumbers(QString &out, const std::optional<QList<qint64>> &numbers)
{
    if (!numbers) {
        out += QLatin1Char('-');
        return;
    }
    out += QLatin1Char('+') + QString::number(numbers->size()) + QLatin1Char('#');
    for (qint64 number : *numbers)
        out += QString::number(number) + QLatin1Char(';');
}

template <typename E>
void appendRaw(QString &out, const std::optional<E> &value)
{
    if (!value) {
        out += QLatin1Char('-');
        return;
    }
    out += QLatin1Char('+');
    appendRawText(out, value->rawValue());
}

// The duplicate rules: two keys are duplicates when their texts are equal; none for kinds that are never duplicates.
std::optional<QString> duplicateSignature(const FunctionKey &key)
{
    const Kind &kind = key.functionKeyType();
    QString out;
    // The kind leads, so a quickdial and a phonedtmf key with the same digits still differ. The
    // donotdisturb and completionofcallstobusysubscriber kinds add nothing after it, which makes
    // any second key of such a kind a duplicate.
    appendRawText(out, kind.rawValue());
    if (kind == Kind::busylampfield)
        appendNumber(out, key.blfAccountID());
    else if (kind == Kind::quickdial)
        appendText(out, key.directCallTargetnumber());
    else if (kind == Kind::forwardnumber)
        appendNumbers(out, key.redirectNumberIDs());
    else if (kind == Kind::forward)
        appendRaw(out, key.forwardType());
    else if (kind == Kind::grouplogin)
        appendNumbers(out, key.groupIDs());
    else if (kind == Kind::donotdisturb || kind == Kind::completionofcallstobusysubscriber)
        ;
    else if (kind == Kind::parkandorbit)
        appendText(out, key.poNumber());
    else if (kind == Kind::signalnumber)
        appendNumber(out, key.displayNumberID());
    else if (kind == Kind::moduleactivation)
        appendTexts(out, key.activateModuleIDs());
    else if (kind == Kind::addressbook) {
        appendRaw(out, key.addressbookRequest());
        appendText(out, key.addressBookFolderName());
    } else if (kind == Kind::phonecalllist)
        appendRaw(out, key.callListRequest());
    else if (kind == Kind::phonedtmf)
        appendText(out, key.dtmf());
    else if (kind == Kind::phonegenericurl)
        appendText(out, key.genericURL());
    else
        return std::nullopt;
    return out;
}

} // namespace

std::optional<ValidationError> validate(const FunctionKey &key)
{
    const Kind &kind = key.functionKeyType();
    // Wrapping the error in std::optional gives both arms of the conditional a common type;
    // nullopt and a bare enumerator have none.
    if (kind == Kind::busylampfield)
        return key.blfAccountID() ? std::nullopt : std::optional(ValidationError::emptySelection);
    if (kind == Kind::signalnumber)
        return key.displayNumberID() ? std::nullopt : std::optional(ValidationError::emptySelection);
    if (kind == Kind::quickdial)
        return isBlank(key.directCallTargetnumber()) ? std::optional(ValidationError::missingNumber) : std::nullopt;
    if (kind == Kind::phonedtmf)
        return isBlank(key.dtmf()) ? std::optional(ValidationError::missingValue) : std::nullopt;
    if (kind == Kind::phonegenericurl)
        return isBlank(key.genericURL()) ? std::optional(ValidationError::missingValue) : std::nullopt;
    if (kind == Kind::parkandorbit)
        return isBlank(key.poNumber()) ? std::optional(ValidationError::emptySelection) : std::nullopt;
    if (kind == Kind::moduleactivation)
        return isEmptyList(key.activateModuleIDs()) ? std::optional(ValidationError::emptyList) : std::nullopt;
    if (kind == Kind::grouplogin)
        return isEmptyList(key.groupIDs()) ? std::optional(ValidationError::emptyList) : std::nullopt;
    if (kind == Kind::forwardnumber)
        return isEmptyList(key.redirectNumberIDs()) ? std::optional(ValidationError::emptyList) : std::nullopt;
    // Kinds without a branch above, such as forward or donotdisturb, pass whatever their fields
    // hold.
    return std::nullopt;
}

bool isDuplicate(const FunctionKey &a, const FunctionKey &b)
{
    const auto signature = duplicateSignature(a);
    // Two absent signatures would compare equal, so the first is tested for presence: a kind
    // without a duplicate rule does not even match itself.
    return signature && signature == duplicateSignature(b);
}

// A list with both an incomplete key and a duplicate pair reports the incomplete key, because the
// first loop finishes before any signature is built. Null entries are skipped in both loops.
std::optional<ValidationError> validate(const FunctionKey::List &keys)
{
    for (const auto &key : keys)
        if (key)
            if (const auto error = validate(*key))
                return error;
    // Duplicates are keys with equal signatures, so one pass over the list finds whether any pair exists.
    QSet<QString> signatures;
    signatures.reserve(int(keys.size()));
    for (const auto &key : keys) {
        if (!key)
            continue;
        const auto signature = duplicateSignature(*key);
        if (!signature)
            continue;
        // The lookup comes before the insert; the other way round each key would find its own
        // signature.
        if (signatures.contains(*signature))
            return ValidationError::duplicate;
        signatures.insert(*signature);
    }
    return std::nullopt;
}

QString description()
{
    return errorText("You cannot create a function key with these settings.");
}

QString recoverySuggestion(ValidationError error)
{
    switch (error) {
    case ValidationError::duplicate:
        return errorText("A function key with these settings already exists.");
    case ValidationError::emptyList:
        return errorText("Please activate at least one item in the list.");
    case ValidationError::emptySelection:
        return errorText("Please select an item.");
    case ValidationError::missingNumber:
        return errorText("Please enter a number.");
    case ValidationError::missingValue:
        return errorText("Please enter a value.");
    }
    // Reached only by a value outside the enumerators. With no default in the switch, the compiler
    // can warn about an enumerator added without a text.
    return {};
}

Error toError(ValidationError error)
{
    return Error(ErrorDomain, int(error), description(), {{Error::LocalizedRecoverySuggestionKey, recoverySuggestion(error)}});
}

// Codes run from 0 to the last enumerator, so 3 gives missingNumber and 5 gives nothing. The upper
// bound names missingValue: an enumerator added after it is not recognised until the bound moves
// along.
std::optional<ValidationError> from(const Error &error)
{
    if (error.domain() != ErrorDomain || error.code() < 0 || error.code() > int(ValidationError::missingValue))
        return std::nullopt;
    return ValidationError(error.code());
}

} // namespace FunctionKeyValidation
