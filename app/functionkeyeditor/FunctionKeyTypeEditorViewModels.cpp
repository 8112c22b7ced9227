// The per-kind editors of the key popover: each kind's fields over the shared key copy and its default name.
#include "FunctionKeyConstruction.h"
#include "FunctionKeyEditorConstants.h"
#include "FunctionKeyEditorViewModel.h"
#include "FunctionKeyKinds.h"
#include "FunctionKeyNames.h"
#include "PhoneNumberFormatter.h"

#include <QCoreApplication>

using Kind = FunctionKey::FunctionKeyType;
using Field = FunctionKeyEditorField;
using Choice = FunctionKeyEditorField::Choice;

namespace {

QString text(const char *key)
{
    return QCoreApplication::translate(FunctionKeyEditorConstants::TranslationContext, key);
}

// A formatter that yields no string gives the empty text, so callers need not tell the two apart.
QString cleaned(const CleaningFormatter &formatter, const QString &value)
{
    return formatter.stringForObjectValue(value).value_or(QString());
}

QList<Choice> textChoices(const QStringList &values)
{
    QList<Choice> out;
    for (const QString &value : values)
        out.append({value, value});
    return out;
}

// The first two name the entries a colleague's choice carries and are listed again in that field's
// searchKeys, so both places must use the same constants.
const QString FirstNameKey = QStringLiteral("firstname");
const QString LastNameKey = QStringLiteral("lastname");
const QString SelfKey = QStringLiteral("self");

// The offered values as choices named by their shown names, and the key's own value after them when the server no
// longer offers it (the key keeps it until the user picks another).
QList<Choice> valueChoices(const QStringList &offered, const std::optional<QString> &own, const char *comment)
{
    QList<Choice> out;
    for (const QString &value : offered)
        out.append({value, FunctionKeyKinds::valueDisplayName(value, comment)});
    // With "INCOMING" and "MISSED" offered and "OUTGOING" stored in the key, the result is those
    // two followed by "OUTGOING". An offered own value is not added a second time.
    if (own && !offered.contains(*own))
        out.append({*own, FunctionKeyKinds::valueDisplayName(*own, comment)});
    return out;
}

// These strings are part of the lookup of a translation. Changing one without the translation
// entries makes the names fall back to the English table.
const char *const ForwardTypesComment = "Forward types";
const char *const RequestTypesComment = "Address book request types";
const char *const CallListsComment = "Phone call list request types";

} // namespace

// The key must not be null, because the default name is computed from it at once. It is read
// through the member, as the parameter has already been moved from. The frame is a plain pointer
// and may be null; it is tested before use.
FunctionKeyTypeEditorViewModel::FunctionKeyTypeEditorViewModel(FunctionKey::Ptr functionKey, EditInformation editInformation,
                                                               EditSingleFunctionKeyViewModel *frame)
    : m_functionKey(std::move(functionKey)), m_editInformation(std::move(editInformation)), m_frame(frame)
{
    // Starts from the default without a value, which is the bare prefix or none. That is enough
    // for bracketed names: a key called "P+O [12]" differs from the default "P+O", but its bracket
    // still follows a later pick.
    m_defaultName = FunctionKeyNames::defaultName(*m_functionKey, std::optional<QString>());
}

// Remembers the new default and lets the key's name follow it. None leaves the name alone and does
// not notify the frame, yet it is remembered and signalled like any other default.
void FunctionKeyTypeEditorViewModel::setDefaultName(const std::optional<QString> &name)
{
    // Kept before the member is overwritten, since the update has to recognise a name that still
    // equals the old default.
    const std::optional<QString> previous = m_defaultName;
    m_defaultName = name;
    if (name) {
        FunctionKeyNames::updateNameForDefaultName(*m_functionKey, previous, *name);
        if (m_frame)
            m_frame->keyNameDidChange();
    }
    // Emitted last, so a listener already finds the new default and the updated key name.
    emit defaultNameChanged();
}

// Creates the model for one kind and gives it that kind's fields, whose functions read and write
// the key directly. The kind decides the fields, while names are computed from the key's own kind,
// so the two have to agree. For some kinds, building the model already fills in missing values and
// may rename the key.
std::unique_ptr<FunctionKeyTypeEditorViewModel> FunctionKeyTypeEditorViewModel::make(const Kind &kind,
                                                                                     const FunctionKey::Ptr &key,
                                                                                     const EditInformation &info,
                                                                                     EditSingleFunctionKeyViewModel *frame)
{
    auto model = std::make_unique<FunctionKeyTypeEditorViewModel>(key, info, frame);
    // The field functions capture this plain pointer. Moving the returned unique_ptr leaves the
    // object where it is, so the pointer holds as long as the model lives; a field function must
    // not be called after that.
    FunctionKeyTypeEditorViewModel *m = model.get();
    // The popover's owner offers what the other keys do not use; without it nothing.
    const auto owner = [m]() -> FunctionKeyEditorViewModel * {
        return m->editSingleFunctionKeyViewModel() ? m->editSingleFunctionKeyViewModel()->functionKeyEditorViewModel() : nullptr;
    };
    // The default is computed from the key as it stands at the call, so a setter has to write the
    // key first and name it afterwards.
    const auto nameWith = [m](const std::optional<QString> &value) {
        m->setDefaultName(FunctionKeyNames::defaultName(*m->functionKey(), value));
    };
    // An empty list counts as no value, so the default shrinks to the bare prefix.
    const auto nameWithList = [m](const QStringList &values) {
        m->setDefaultName(FunctionKeyNames::defaultName(*m->functionKey(), values));
    };

    if (kind == Kind::busylampfield) {
        // Asked anew at each call instead of being captured once, so a later call gets what the
        // owner offers at that moment.
        const auto accounts = [m, owner] { return owner() ? owner()->availableAccounts(m->functionKey()) : Account::List{}; };
        Field field{Field::Type::search, text("Colleague")};
        field.several = true;
        field.choices = [accounts] {
            QList<Choice> out;
            for (const auto &account : accounts())
                out.append({account->accountID(),
                            FunctionKeyConstruction::description(*account),
                            {{FirstNameKey, account->firstname()}, {LastNameKey, account->lastname()}}});
            return out;
        };
        // First or last name, not the display name.
        field.searchKeys = QStringList{FirstNameKey, LastNameKey};
        field.buttonTitle = text("Select User");
        // Joins the description and the internal number with a middle dot, as in "Reception · 21".
        // A key without a colleague, or with an id none of the accounts has, gives the empty text.
        field.summary = [m] {
            // The watched account is looked up in all of the server's accounts, not only the offered ones.
            if (const auto id = m->functionKey()->blfAccountID())
                for (const auto &account : m->editInformation().accounts)
                    if (account && account->accountID() == *id)
                        return QStringLiteral("%1 \u00b7 %2")
                            .arg(FunctionKeyConstruction::description(*account), account->primaryInternalPhoneNumber());
            return QString();
        };
        // The field takes several picks but a key holds only one id, so this list has one entry or
        // none.
        field.value = [m] {
            return m->functionKey()->blfAccountID() ? QVariantList{*m->functionKey()->blfAccountID()} : QVariantList{};
        };
        field.setValue = [m, accounts](const QVariant &value) {
            const QVariantList picked = value.toList();
            // Searches only the offered accounts, so the id of any other account gives null.
            const auto find = [&](qint64 id) -> Account::Ptr {
                for (const auto &account : accounts())
                    if (account->accountID() == id)
                        return account;
                return nullptr;
            };
            // Null clears the colleague and sets the default to none, which leaves the key's
            // present name untouched.
            const auto select = [m](const Account::Ptr &account) {
                m->functionKey()->setBlfAccountID(account ? std::optional<qint64>(account->accountID()) : std::nullopt);
                m->setDefaultName(account ? std::optional<QString>(FunctionKeyConstruction::description(*account))
                                          : std::nullopt);
            };
            // One pick is the key's colleague. Of several, the key keeps its own colleague untouched (its name
            // included) when he is among them, else takes the first; every other pick becomes a further key.
            QVariantList others;
            const auto current = m->functionKey()->blfAccountID();
            // Tested before the case of the own colleague, so picking him alone also passes
            // through select and makes his description the default again.
            if (picked.size() == 1) {
                select(find(picked.first().toLongLong()));
            } else if (current && picked.contains(QVariant(*current))) {
                // With colleague 7 in the key and picks 5, 7 and 9, the key stays on 7 while 5 and
                // 9 become further keys.
                others = picked;
                others.removeAll(QVariant(*current));
            } else {
                // With picks 5, 9 and 4 and none of them in the key, the key takes 5 and the
                // others become further keys. No pick at all clears the colleague, and mid(1) of
                // an empty list is again empty.
                select(picked.isEmpty() ? nullptr : find(picked.first().toLongLong()));
                others = picked.mid(1);
            }
            // The further keys are gathered first and handed to the frame in one call. Ids without
            // an offered account are skipped, and without a frame no key is added.
            FunctionKey::List more;
            for (const QVariant &id : others)
                if (const auto account = find(id.toLongLong()))
                    more.push_back(FunctionKeyConstruction::makeBusyLampFieldKey(account));
            if (!more.empty() && m->editSingleFunctionKeyViewModel())
                m->editSingleFunctionKeyViewModel()->appendFunctionKeys(more);
        };
        // The watched colleague's name is the default, so a key named after him follows a new pick.
        if (const auto id = key->blfAccountID())
            for (const auto &account : info.accounts)
                if (account && account->accountID() == *id)
                    m->m_defaultName = FunctionKeyConstruction::description(*account);
        // The default above is written to the member directly and not through setDefaultName, so
        // building the editor does not rename the key. Without it the default would be none, as
        // busy lamps have no prefix, and a key named after its colleague has no bracket, so it
        // would keep the old name after a new pick.
        m->addField(field);
    } else if (kind == Kind::quickdial) {
        Field field{Field::Type::text, text("Number")};
        // The same formatter cleans the text here and in setValue, so the field's cleaned text
        // matches what the key stores.
        field.clean = [](const QString &value) { return cleaned(PhoneNumberFormatter(), value); };
        field.value = [m] { return m->functionKey()->directCallTargetnumber().value_or(QString()); };
        // The typed number in the formatter's form; the key's name does not follow it.
        field.setValue = [m](const QVariant &value) {
            m->functionKey()->setDirectCallTargetnumber(cleaned(PhoneNumberFormatter(), value.toString()));
        };
        // A chosen contact's number as it is, and its title itself as the new default name (the name follows).
        field.chooseSuggestion = [m](const QString &number, const QString &title) {
            // After the title "Reception" was chosen, choosing "Support" renames the key, because
            // its name still equals the last default. A typed name such as "Hotline" stays, having
            // no bracket to replace.
            m->functionKey()->setDirectCallTargetnumber(number);
            m->setDefaultName(title);
        };
        m->addField(field);
    } else if (kind == Kind::forwardnumber) {
        Field field{Field::Type::checklist, text("Numbers")};
        field.choices = [m] {
            QList<Choice> out;
            for (const auto &setting : m->editInformation().forwardNumberSettings)
                if (setting)
                    out.append({setting->numberID(), setting->number()});
            return out;
        };
        // Returns the stored ids as they are, including one that no longer has a setting; an
        // absent list reads as empty.
        field.value = [m] {
            QVariantList out;
            for (qint64 id : m->functionKey()->redirectNumberIDs().value_or(QList<qint64>{}))
                out.append(id);
            return out;
        };
        field.setValue = [m, nameWithList](const QVariant &value) {
            QList<qint64> ids;
            QStringList numbers;
            const QVariantList picked = value.toList();
            // Walks the settings and not the picks, so ids and numbers keep the order of the
            // settings and belong together by position. With settings 4, 7 and 9, the picks 9 and
            // 4 are stored as 4, 9. A pick without a setting is dropped.
            for (const auto &setting : m->editInformation().forwardNumberSettings)
                if (setting && picked.contains(QVariant(setting->numberID()))) {
                    ids.append(setting->numberID());
                    numbers.append(setting->number());
                }
            m->functionKey()->setRedirectNumberIDs(ids); // none marked: an empty list, not an absent one
            // The numbers 12 and 34 give the untranslated default "Redirection [12, 34]", no
            // number gives "Redirection".
            nameWithList(numbers);
        };
        m->addField(field);
    } else if (kind == Kind::forward) {
        // Always the three conditions, whatever the server lists; the key's own other condition stays and is shown.
        Field field{Field::Type::choice, text("Forward when")};
        field.choices = [m] {
            QStringList offered;
            for (const auto &type : FunctionKeyKinds::forwardTypes())
                offered.append(type.rawValue());
            const auto &own = m->functionKey()->forwardType();
            return valueChoices(offered, own ? std::optional<QString>(own->rawValue()) : std::nullopt, ForwardTypesComment);
        };
        field.value = [m] { return m->functionKey()->forwardType() ? m->functionKey()->forwardType()->rawValue() : QString(); };
        field.setValue = [m, nameWith](const QVariant &value) {
            // The key stores the raw value and its name gets the shown one: "BUSY" leads to
            // "Redirection [Busy]".
            m->functionKey()->setForwardType(FunctionKey::ForwardType(value.toString()));
            nameWith(FunctionKeyKinds::valueDisplayName(value.toString(), ForwardTypesComment));
        };
        // A missing condition is written to the key while the model is built, without any input
        // from the user. This has to come first, as the next statement dereferences the condition.
        if (!key->forwardType())
            key->setForwardType(FunctionKey::ForwardType::always);
        // Goes through setDefaultName, so an empty name becomes "Redirection [Always]" right away,
        // while a typed name without a bracket is kept.
        nameWith(FunctionKeyKinds::valueDisplayName(key->forwardType()->rawValue(), ForwardTypesComment));
        m->addField(field);
    } else if (kind == Kind::grouplogin) {
        Field field{Field::Type::checklist, text("Groups")};
        field.choices = [m] {
            QList<Choice> out;
            for (const auto &group : m->editInformation().groupSettings)
                if (group)
                    out.append({group->groupID(), group->groupname()});
            return out;
        };
        field.value = [m] {
            QVariantList out;
            for (qint64 id : m->functionKey()->groupIDs().value_or(QList<qint64>{}))
                out.append(id);
            return out;
        };
        field.setValue = [m, nameWithList](const QVariant &value) {
            QList<qint64> ids;
            QStringList names;
            const QVariantList picked = value.toList();
            // Same walk as for the forward numbers: the order of the settings decides, and a pick
            // without a group is dropped. With nothing marked the key gets an empty list.
            for (const auto &group : m->editInformation().groupSettings)
                if (group && picked.contains(QVariant(group->groupID()))) {
                    ids.append(group->groupID());
                    names.append(group->groupname());
                }
            m->functionKey()->setGroupIDs(ids);
            // The groups "Sales" and "Support" give "Group [Sales, Support]".
            nameWithList(names);
        };
        m->addField(field);
    } else if (kind == Kind::parkandorbit) {
        // Several numbers may be picked: the key keeps its own when it is among them (else takes the first), and
        // each other one becomes a further key, appended to the popover's keys.
        Field field{Field::Type::search, text("Park position")};
        field.several = true;
        // A park position is its own identifier, so the number serves both as stored value and as
        // shown text.
        field.choices = [m, owner] {
            return textChoices(owner() ? owner()->availableParkAndOrbitNumbers(m->functionKey()) : QStringList{});
        };
        field.searchKeys = QStringList{SelfKey};
        field.buttonTitle = text("Select Number");
        field.summary = [m] { return m->functionKey()->poNumber().value_or(QString()); };
        field.value = [m] { return m->functionKey()->poNumber() ? QVariantList{*m->functionKey()->poNumber()} : QVariantList{}; };
        field.setValue = [m, owner, nameWith](const QVariant &value) {
            QStringList picked;
            for (const QVariant &number : value.toList())
                picked.append(number.toString());
            // Sets the number and the matching default together, such as 12 and "P+O [12]". None
            // clears the number and leaves the bare prefix as default.
            const auto apply = [m, nameWith](const std::optional<QString> &number) {
                m->functionKey()->setPoNumber(number);
                nameWith(number);
            };
            // A single pick replaces the number even if the key already has it, which also
            // refreshes the default name.
            if (picked.size() == 1) {
                apply(picked.first());
                return;
            }
            const auto current = m->functionKey()->poNumber();
            QStringList more;
            // With 12 in the key, the picks 11, 12 and 14 leave the key and its name alone and
            // make further keys for 11 and 14.
            if (current && picked.contains(*current)) {
                for (const QString &number : picked)
                    if (number != *current)
                        more.append(number);
            } else {
                // With 20 in the key, the same picks give the key 11, and 12 and 14 become further
                // keys. An empty pick clears the number; a name equal to the last default then
                // becomes "P+O", while a typed "Desk [12]" keeps its text.
                apply(picked.isEmpty() ? std::nullopt : std::optional<QString>(picked.first()));
                more = picked.mid(1);
            }
            FunctionKeyEditorViewModel *editor = owner();
            // By now the key itself has been handled, so without an editor only the further
            // numbers are left out.
            if (more.isEmpty() || !editor)
                return;
            // The new keys are added to a local copy of the list, which goes back in one call, so
            // the editor receives them all together.
            FunctionKey::List keys = editor->functionKeys();
            for (const QString &number : more)
                keys.push_back(FunctionKeyConstruction::makeParkAndOrbitKey(number));
            editor->setFunctionKeys(keys);
        };
        m->addField(field);
    } else if (kind == Kind::signalnumber) {
        // Several numbers may be picked as for park positions: the key keeps its own when it is among them (else
        // takes the first), each other one becomes a further key through the frame.
        Field field{Field::Type::search, text("Shown number")};
        field.several = true;
        // Offers the numbers by id and shows their description; without an owner the list is
        // empty.
        field.choices = [m, owner] {
            QList<Choice> out;
            if (owner())
                for (const auto &number : owner()->availableDisplayNumbers(m->functionKey()))
                    out.append({number->id(), FunctionKeyConstruction::description(*number)});
            return out;
        };
        field.searchKeys = QStringList{SelfKey};
        field.buttonTitle = text("Select Number");
        // The first of the server's numbers with the key's id; the empty text for none.
        field.summary = [m] {
            if (const auto id = m->functionKey()->displayNumberID())
                for (const auto &number : m->editInformation().signalNumbers)
                    if (number && number->id() == *id)
                        return FunctionKeyConstruction::description(*number);
            return QString();
        };
        field.value = [m] {
            return m->functionKey()->displayNumberID() ? QVariantList{*m->functionKey()->displayNumberID()} : QVariantList{};
        };
        field.setValue = [m, owner, nameWith](const QVariant &value) {
            // Fetched once, before apply changes the key's number, so each lookup below searches
            // the same list.
            const PhoneNumber::List offered = owner() ? owner()->availableDisplayNumbers(m->functionKey()) : PhoneNumber::List{};
            const auto find = [&](qint64 id) -> PhoneNumber::Ptr {
                for (const auto &number : offered)
                    if (number && number->id() == id)
                        return number;
                return nullptr;
            };
            // Null stands for no number: it clears the id, and the default becomes the bare
            // prefix.
            const auto apply = [m, nameWith](const PhoneNumber::Ptr &number) {
                m->functionKey()->setDisplayNumberID(number ? std::optional<qint64>(number->id()) : std::nullopt);
                nameWith(number ? std::optional<QString>(FunctionKeyConstruction::description(*number)) : std::nullopt);
            };
            QList<qint64> picked;
            // Picks that are not offered are dropped before anything is counted. Of the picks 3
            // and 5 with only 3 offered, one remains and is treated as a single pick. It also
            // means that later lookups of a picked id find a number.
            for (const QVariant &id : value.toList())
                if (find(id.toLongLong()))
                    picked.append(id.toLongLong());
            const auto current = m->functionKey()->displayNumberID();
            QList<qint64> more;
            // With 5 in the key, the picks 3, 5 and 8 keep 5 and make further keys for 3 and 8.
            if (picked.size() > 1 && current && picked.contains(*current)) {
                for (qint64 id : picked)
                    if (id != *current)
                        more.append(id);
            } else {
                // Covers no pick, a single pick and several picks without the key's own number.
                // None clears the number, otherwise the first pick is taken and the rest become
                // further keys.
                apply(picked.isEmpty() ? nullptr : find(picked.first()));
                more = picked.mid(1);
            }
            FunctionKey::List keys;
            for (qint64 id : more)
                keys.push_back(FunctionKeyConstruction::makeSignalNumberKey(find(id)));
            if (!keys.empty() && m->editSingleFunctionKeyViewModel())
                m->editSingleFunctionKeyViewModel()->appendFunctionKeys(keys);
        };
        m->addField(field);
    } else if (kind == Kind::moduleactivation) {
        Field field{Field::Type::checklist, text("Modules")};
        field.choices = [m] {
            QList<Choice> out;
            for (const auto &module : m->editInformation().moduleSettings)
                if (module)
                    out.append({module->moduleID(), module->name()});
            return out;
        };
        field.value = [m] {
            QVariantList out;
            for (const QString &id : m->functionKey()->activateModuleIDs().value_or(QStringList{}))
                out.append(id);
            return out;
        };
        field.setValue = [m, nameWithList](const QVariant &value) {
            QStringList ids, names;
            const QVariantList picked = value.toList();
            // Module ids are texts, unlike the numeric ids of groups and numbers, but the walk is
            // the same: ids and names follow the order of the settings, and unmatched picks are
            // dropped.
            for (const auto &module : m->editInformation().moduleSettings)
                if (module && picked.contains(QVariant(module->moduleID()))) {
                    ids.append(module->moduleID());
                    names.append(module->name());
                }
            m->functionKey()->setActivateModuleIDs(ids);
            nameWithList(names);
        };
        m->addField(field);
    } else if (kind == Kind::addressbook) {
        Field request{Field::Type::choice, text("Action")};
        request.choices = [m] {
            const auto &own = m->functionKey()->addressbookRequest();
            // The key's own action is passed along, so an action the server does not list can
            // still be shown as the current choice.
            return valueChoices(m->editInformation().addressBookRequestTypes,
                                own ? std::optional<QString>(own->rawValue()) : std::nullopt, RequestTypesComment);
        };
        request.value = [m] {
            return m->functionKey()->addressbookRequest() ? m->functionKey()->addressbookRequest()->rawValue() : QString();
        };
        // The name follows the folder; the action changes its prefix.
        request.setValue = [m, nameWith](const QVariant &value) {
            // Has to come before the naming, which reads the prefix from the action. Changing from
            // the contact list to the contact search turns "Contact list [Sales]" into "Contact
            // search [Sales]"; a typed "My keys [Sales]" keeps its words.
            m->functionKey()->setAddressbookRequest(FunctionKey::AddressbookRequest(value.toString()));
            nameWith(m->functionKey()->addressBookFolderName());
        };
        Field folder{Field::Type::choice, text("Folder")};
        folder.choices = [m] {
            // Works like valueChoices, but folder names are shown as they are, without a lookup of
            // translations.
            QList<Choice> out = textChoices(m->editInformation().addressBookFolders);
            const auto &own = m->functionKey()->addressBookFolderName();
            if (own && !m->editInformation().addressBookFolders.contains(*own))
                out.append({*own, *own});
            return out;
        };
        folder.value = [m] { return m->functionKey()->addressBookFolderName().value_or(QString()); };
        folder.setValue = [m, nameWith](const QVariant &value) {
            m->functionKey()->setAddressBookFolderName(value.toString());
            nameWith(value.toString());
        };
        // A key without them takes the server's first action and folder; a key with them keeps them.
        if (!key->addressbookRequest() && !info.addressBookRequestTypes.isEmpty())
            key->setAddressbookRequest(FunctionKey::AddressbookRequest(info.addressBookRequestTypes.first()));
        // Action and folder are filled independently, so a key with an action but no folder
        // receives only the folder.
        if (!key->addressBookFolderName() && !info.addressBookFolders.isEmpty())
            key->setAddressBookFolderName(info.addressBookFolders.first());
        // Runs after both are filled, since the action supplies the prefix and the folder the
        // bracketed part. If both are still missing, the default is none and the key's name stays.
        nameWith(key->addressBookFolderName());
        m->addField(request);
        m->addField(folder);
    } else if (kind == Kind::phonecalllist) {
        Field field{Field::Type::choice, text("Call list")};
        field.choices = [m] {
            const auto &own = m->functionKey()->callListRequest();
            return valueChoices(m->editInformation().callListRequestTypes,
                                own ? std::optional<QString>(own->rawValue()) : std::nullopt, CallListsComment);
        };
        field.value = [m] {
            return m->functionKey()->callListRequest() ? m->functionKey()->callListRequest()->rawValue() : QString();
        };
        field.setValue = [m, nameWith](const QVariant &value) {
            // Stores the raw value but names the key by the shown one: "MISSED" gives "Call list
            // [Missed]".
            m->functionKey()->setCallListRequest(FunctionKey::CallListRequest(value.toString()));
            nameWith(FunctionKeyKinds::valueDisplayName(value.toString(), CallListsComment));
        };
        // The fallback is the first type the server lists, and the key is changed while the model
        // is built. With an empty list the key stays without a type.
        if (!key->callListRequest() && !info.callListRequestTypes.isEmpty())
            key->setCallListRequest(FunctionKey::CallListRequest(info.callListRequestTypes.first()));
        // Unlike the forwarding condition, the type can still be absent here, and dereferencing it
        // would be invalid. In that case the default remains the bare prefix from the constructor
        // and the key's name is not touched.
        if (key->callListRequest())
            nameWith(FunctionKeyKinds::valueDisplayName(key->callListRequest()->rawValue(), CallListsComment));
        m->addField(field);
    } else if (kind == Kind::phonedtmf) {
        // The key gets the tones cleaned to what a phone can send (possibly the empty text); the field shows them so.
        Field field{Field::Type::text, text("Tones")};
        field.clean = [](const QString &value) { return cleaned(DTMFFormatter(), value); };
        field.value = [m] { return m->functionKey()->dtmf().value_or(QString()); };
        field.setValue = [m, nameWith](const QVariant &value) {
            // Cleaned once and used for both the key and its name, so the bracketed part shows
            // exactly the stored tones.
            const QString tones = cleaned(DTMFFormatter(), value.toString());
            m->functionKey()->setDtmf(tones);
            nameWith(tones);
        };
        m->addField(field);
    } else if (kind == Kind::phonegenericurl) {
        // Stored as typed: the phone opens it, the client never does.
        Field field{Field::Type::text, text("Address")};
        // An absent address reads as the empty text.
        field.value = [m] { return m->functionKey()->genericURL().value_or(QString()); };
        field.setValue = [m, nameWith](const QVariant &value) {
            // No cleaning takes place here, so the bracketed part of the default repeats the text
            // exactly as it was entered.
            m->functionKey()->setGenericURL(value.toString());
            nameWith(value.toString());
        };
        m->addField(field);
    }
    // Kinds without a branch above, such as the separator, arrive here with a model that has no
    // fields.
    return model;
}
