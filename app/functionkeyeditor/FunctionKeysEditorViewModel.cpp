/*
 * Loads the server's function keys into a list of slots, tracks whether they were edited and
 * writes them back. A load fetches four answers together and applies them as a whole, which ends
 * with a clean undo history. Each change of the slots goes through one setter, which renumbers the
 * keys, registers the undo step and announces the change. Saving sends the occupied slots, then
 * loads again on success, or marks the rejected keys on a 400 answer. Continuations and undo
 * actions hold the model weakly, so they do nothing to it once it is gone.
 */
#include "FunctionKeysEditorViewModel.h"

#include "ClientContext.h"
#include "CodableHelper.h"
#include "ConnectionManager.h"
#include "FunctionKeyEditorConstants.h"
#include "FunctionKeysEditorDragSourceViewController.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "RESTError.h"
#include "Response.h"
#include "TVXRESTAPI.h"
#include "UndoManager.h"

#include <QCoreApplication>
#include <algorithm>

namespace {

// Entry of the error's user info where makeError() puts the rejections as JSON and setErrors()
// reads them back.
const QString SetErrorsKey = QStringLiteral("FunctionKeySetErrors");
// A rejection body larger than this is not read.
constexpr int MaxErrorBodyBytes = 1 << 20;

QString editingText(const char *source)
{
    // Qt looks a text up by context, source and this disambiguation together, so changing any of
    // them loses the existing translation.
    return QCoreApplication::translate(FunctionKeyEditorConstants::TranslationContext, source, "Error messages");
}

QString setID()
{
    return QString::fromLatin1(FunctionKeyEditorConstants::FunctionKeySetID);
}

} // namespace

Error FunctionKeysEditorViewModel::makeError(ErrorCase errorCase, const FunctionKeySetError::List &setErrors)
{
    QString suggestion;
    switch (errorCase) {
    case ErrorCase::invalid:
        suggestion = setErrors.size() == 1 ? editingText("A function key has invalid settings and could not be saved. "
                                                         "Please check the settings and try again.")
                                           : editingText("Multiple function keys have invalid settings and could not be "
                                                         "saved. Please check the settings and try again.");
        break;
    case ErrorCase::notConnected:
        suggestion = editingText("Connect to the server and try again.");
        break;
    case ErrorCase::removalNotConfirmed:
        suggestion = editingText("Some function keys of the server cannot be shown in the editor and would be removed "
                                 "by saving.");
        break;
    }
    QVariantMap userInfo{{Error::LocalizedRecoverySuggestionKey, suggestion}};
    // Only the invalid case carries rejections, and setErrors() answers an empty list for every
    // other case.
    if (errorCase == ErrorCase::invalid)
        userInfo.insert(SetErrorsKey, QByteArray::fromStdString(FunctionKeySetError::encodeList(setErrors).dump()));
    return Error(ErrorDomain, int(errorCase), editingText("The function keys could not be saved."), userInfo);
}

std::optional<FunctionKeysEditorViewModel::ErrorCase> FunctionKeysEditorViewModel::errorCase(const Error &error)
{
    // The range is checked before the cast. The upper bound names the last enumerator, so a case
    // added behind it must move the bound, or its errors yield nullopt here.
    if (error.domain() != ErrorDomain || error.code() < 0 || error.code() > int(ErrorCase::removalNotConfirmed))
        return std::nullopt;
    return ErrorCase(error.code());
}

FunctionKeySetError::List FunctionKeysEditorViewModel::setErrors(const Error &error)
{
    if (errorCase(error) != ErrorCase::invalid)
        return {};
    const auto decoded = CodableHelper::decode<FunctionKeySetError::List>(error.userInfo().value(SetErrorsKey).toByteArray());
    // Data that does not decode counts as no rejections, so callers need no failure path of their
    // own.
    return decoded.decodableObj.value_or(FunctionKeySetError::List{});
}

FunctionKeysEditorViewModel::FunctionKeysEditorViewModel(TVXRESTAPI *api, QObject *parent) : QObject(parent), m_api(api)
{
}

FunctionKeysEditorViewModel::~FunctionKeysEditorViewModel() = default;

TVXRESTAPI *FunctionKeysEditorViewModel::api() const
{
    // The pointer is weak: a facade that was never given or has been destroyed is replaced by the
    // program's. The result can still be null, which callers check.
    return m_api ? m_api.data() : ClientContext::program().service<TVXRESTAPI>();
}

FunctionKeysEditorDragSourceViewModel *FunctionKeysEditorViewModel::dragSourceViewModel()
{
    if (!m_dragSourceViewModel)
        m_dragSourceViewModel = new FunctionKeysEditorDragSourceViewModel(this, this);
    return m_dragSourceViewModel;
}

void FunctionKeysEditorViewModel::setUndoManager(UndoManager *undoManager)
{
    m_undoManager = undoManager;
}

// Empty slots are skipped, so an index in the result is not a slot index: slots A, empty, B give
// A, B, with B at index 1 while its position stays 2. handleSaveError() has to translate back for
// that reason.
FunctionKey::List FunctionKeysEditorViewModel::functionKeys() const
{
    FunctionKey::List keys;
    keys.reserve(m_slots.size());
    for (const auto &slot : m_slots)
        if (slot)
            keys.push_back(slot->functionKey());
    return keys;
}

// --- The slot list and the edited state

void FunctionKeysEditorViewModel::setFunctionKeyViewModels(Slots slotList)
{
    // Positions live in the shared key objects, not in the list. Putting an older list back
    // therefore has to renumber them as well.
    for (size_t i = 0; i < slotList.size(); ++i)
        if (slotList[i] && slotList[i]->functionKey())
            slotList[i]->functionKey()->setPosition(qint64(i));
    // The old list moves into the undo action, whose shared pointers keep removed view models
    // alive until the action is dropped. Restoring comes back through this method and so registers
    // the list it replaces.
    Slots previous = std::move(m_slots);
    m_slots = std::move(slotList);
    if (m_undoManager) {
        QPointer<FunctionKeysEditorViewModel> self(this);
        m_undoManager->registerUndo([self, previous] {
            if (self)
                self->restoreFunctionKeyViewModels(previous);
        });
    }
    queueUpdateEdited();
    emit functionKeysChanged();
    NotificationCenter::defaultCenter()->post(QString::fromLatin1(FunctionKeyEditorConstants::FunctionKeysDidChangeNotification),
                                              this);
}

void FunctionKeysEditorViewModel::queueUpdateEdited()
{
    // Queued, so the history is read after the running operation has finished with it. In apply()
    // that means after the actions were removed.
    QMetaObject::invokeMethod(this, &FunctionKeysEditorViewModel::updateEdited, Qt::QueuedConnection);
}

void FunctionKeysEditorViewModel::updateEdited()
{
    setEdited(m_undoManager ? m_undoManager->canUndo() : true);
}

void FunctionKeysEditorViewModel::setEdited(bool edited)
{
    // One operation can queue several updates; only a real change emits the signal.
    if (m_isEdited == edited)
        return;
    m_isEdited = edited;
    emit editedChanged();
}

void FunctionKeysEditorViewModel::setCanCopyKeysToPhone(bool canCopy)
{
    if (m_canCopyKeysToPhone == canCopy)
        return;
    m_canCopyKeysToPhone = canCopy;
    emit canCopyKeysToPhoneChanged();
}

FunctionKeysEditorViewModel::Slot FunctionKeysEditorViewModel::makeSlot(const FunctionKey::Ptr &key, bool isNewKey)
{
    return std::make_shared<FunctionKeyViewModel>(key, m_editInformation, isNewKey, this);
}

// --- Loading

Promise<FunctionKeysEditorViewModel::EditorData> FunctionKeysEditorViewModel::fetchEditorData()
{
    TVXRESTAPI *rest = api();
    if (!rest)
        return Promise<EditorData>::rejected(RESTErrors::toError(RESTError::notConnected));
    const QString set = setID();
    const Promise<FunctionKey::List> keys = rest->getFunctionKeys(set);
    // The facade's own gate answers notConnected for the edit defaults and the accounts too.
    const Promise<EditFunctionKey::Ptr> defaults = rest->getEditFunctionKeyDefaults();
    const Promise<Account::List> accounts = rest->getAccounts();
    const Promise<QStringList> phones = rest->getPhonesForFunctionKeySet(set);
    // The promises have different types, so each is mapped to a void one to be awaited together.
    // The typed originals are captured to read the values from.
    const std::vector<Promise<void>> all{keys.then([](const FunctionKey::List &) {}),
                                         defaults.then([](const EditFunctionKey::Ptr &) {}),
                                         accounts.then([](const Account::List &) {}), phones.then([](const QStringList &) {})};
    return Promises::all(all).then([keys, defaults, accounts, phones] {
        return EditorData{*keys.value(), *defaults.value(), *accounts.value(), *phones.value()};
    });
}

Promise<void> FunctionKeysEditorViewModel::load()
{
    // The window may close before the answers arrive. If a request fails, apply() does not run and
    // the present slots stay.
    QPointer<FunctionKeysEditorViewModel> self(this);
    return fetchEditorData().then([self](const EditorData &data) {
        if (self)
            self->apply(data);
    });
}

void FunctionKeysEditorViewModel::apply(const EditorData &data)
{
    // A placeholder's disabled registration would outlive the history that is dropped below.
    endNewFunctionKey();
    // Must be set before setFunctionKeys(), because makeSlot() hands it to every view model it
    // creates.
    m_editInformation = EditInformation::make(data.editDefaults, data.accounts);
    m_phoneNames = data.phoneNames;
    setCanCopyKeysToPhone(!m_phoneNames.isEmpty());
    setFunctionKeys(data.functionKeys);
    setEdited(false);
    // Installing the keys has just registered an undo step back to the old list; dropping it keeps
    // the user from undoing the load.
    if (m_undoManager)
        m_undoManager->removeAllActions();
}

void FunctionKeysEditorViewModel::setFunctionKeys(const FunctionKey::List &functionKeys)
{
    // Starting at -1 gives zero slots when no key has a usable position. Too large positions are
    // left out, so they cannot inflate the list.
    qint64 highest = -1;
    for (const auto &key : functionKeys)
        if (key && key->position() < FunctionKeyEditorConstants::MaxSlotCount)
            highest = std::max(highest, key->position());
    Slots slotList(size_t(highest + 1));
    int withoutSlot = 0;
    for (const auto &key : functionKeys) {
        if (!key)
            continue;
        const qint64 position = key->position();
        // Positions 0, 2, 2 and -1 give three slots: the first key, an empty one and the first key
        // at 2. The other two keys are counted as without slot.
        if (position < 0 || position > highest || slotList[size_t(position)]) {
            ++withoutSlot;
            continue;
        }
        slotList[size_t(position)] = makeSlot(key, false);
    }
    if (withoutSlot > 0)
        TVX_LOG_INFO("{} function keys of the server get no slot in the editor.", withoutSlot);
    // Set only here, so editing and undo leave the count alone until the next list is installed.
    m_keysWithoutSlot = withoutSlot;
    setFunctionKeyViewModels(std::move(slotList));
}

// --- Saving

Promise<void> FunctionKeysEditorViewModel::save()
{
    if (connectionState() != TVXConnectionStateConnected)
        return Promise<void>::rejected(makeError(ErrorCase::notConnected));
    QPointer<FunctionKeysEditorViewModel> self(this);
    // Runs at once or after the user's answer, so it checks the model and the facade again when it
    // starts.
    auto write = [self]() -> Promise<void> {
        if (!self)
            return Promise<void>::rejected(makeError(ErrorCase::notConnected));
        TVXRESTAPI *rest = self->api();
        if (!rest)
            return Promise<void>::rejected(makeError(ErrorCase::notConnected));
        // The placeholder of a key still in its editor is never sent.
        self->endNewFunctionKey();
        // Kept for the error path: the server's positions refer to this list, even if the slots
        // change while the request runs.
        const FunctionKey::List sent = self->functionKeys();
        return rest->updateFunctionKeySet(setID(), sent)
            .recover([self, sent](const Error &error) -> Promise<void> {
                return Promise<void>::rejected(self ? self->handleSaveError(error, sent) : error);
            })
            .then([self]() -> Promise<void> { return self ? self->load() : Promise<void>::fulfilled(); });
    };
    if (m_keysWithoutSlot == 0)
        return write();
    // The write replaces the whole set: keys without a slot would vanish, so the user decides first.
    if (!m_prompts)
        return Promise<void>::rejected(makeError(ErrorCase::removalNotConfirmed));
    return m_prompts->confirmRemovingKeysWithoutSlot(m_keysWithoutSlot).then([write](const bool &agreed) -> Promise<void> {
        return agreed ? write() : Promise<void>::rejected(makeError(ErrorCase::removalNotConfirmed));
    });
}

Error FunctionKeysEditorViewModel::handleSaveError(const Error &error, const FunctionKey::List &sent)
{
    TVX_LOG_ERROR("Error saving function keys: {}", error.toString());
    const auto response = ErrorResponse::from(error);
    // Only status 400 is read as a rejection of keys; any other error is passed on unchanged.
    if (!response || response->status != 400)
        return error;
    if (!response->data || response->data->isEmpty() || response->data->size() > MaxErrorBodyBytes)
        return makeError(ErrorCase::invalid);
    const auto decoded = CodableHelper::decode<FunctionKeySetError::List>(*response->data);
    if (!decoded.decodableObj)
        return makeError(ErrorCase::invalid);
    const FunctionKeySetError::List &entries = *decoded.decodableObj;
    for (const auto &entry : entries) {
        if (!entry || entry->position() < 0 || entry->position() >= qint64(sent.size()))
            continue;
        const FunctionKey::Ptr &key = sent[size_t(entry->position())];
        // The entry's position is an index into the sent list, while the key's own position is its
        // present slot. With A, empty, B sent as A, B, a rejection at 1 leads to B and so to slot
        // 2, or to wherever B has been moved since.
        const qint64 slot = key ? key->position() : -1;
        // Only a slot that still holds that very key is marked.
        if (slot >= 0 && slot < qint64(m_slots.size()) && m_slots[size_t(slot)] && m_slots[size_t(slot)]->functionKey() == key)
            m_slots[size_t(slot)]->setInvalid(true);
    }
    return makeError(ErrorCase::invalid, entries);
}
