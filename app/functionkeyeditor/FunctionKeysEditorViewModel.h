#pragma once

#include "Account.h"
#include "EditFunctionKey.h"
#include "EditInformation.h"
#include "Error.h"
#include "FunctionKey.h"
#include "FunctionKeySetError.h"
#include "FunctionKeyValidation.h"
#include "FunctionKeyViewModel.h"
#include "Promise.h"
#include "ServiceRegistry.h"
#include "UndoManager.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class FunctionKeysEditorDragSourceViewModel;
class TVXRESTAPI;

// What the editor model asks its window: before a save that would drop keys of the server's set that got no slot
// (a negative, repeated or too large position), whether to go on. Main thread.
class FunctionKeysEditorPrompts {
public:
    virtual ~FunctionKeysEditorPrompts() = default;
    // Fulfilled with true when the user agrees that saving removes count keys.
    virtual Promise<bool> confirmRemovingKeysWithoutSlot(int count) = 0;
};

// The model of one function-key editor window: the set "0" of the user's function keys as slots by position
// (an empty slot is a free position), the server's edit options, the phones the set can be copied to, every
// editing operation with its undo step, the edited state, saving, and what a new or edited key may still use.
//
// Every assignment of the slot list renumbers the keys' positions to their slots, registers an undo action that
// puts the previous list back, queues the recomputation of the edited state and posts
// "FunctionKeysEditorViewModelFunctionKeysDidChangeNotification" (object: the model). A placeholder key ("-1",
// being created in a key editor) switches undo registration off until one replace or discard ends it.
//
// Main thread only; the REST requests' continuations come back on it.
class FunctionKeysEditorViewModel : public QObject, public ConnectionStateInjectable {
    Q_OBJECT
    Q_PROPERTY(bool edited READ isEdited NOTIFY editedChanged)
    Q_PROPERTY(bool canCopyKeysToPhone READ canCopyKeysToPhone NOTIFY canCopyKeysToPhoneChanged)
public:
    using Slot = std::shared_ptr<FunctionKeyViewModel>; // null: an empty position
    using Slots = std::vector<Slot>;
    using Kind = FunctionKey::FunctionKeyType;

    // The model's own errors (domain ErrorDomain, code the case).
    enum class ErrorCase { invalid = 0, notConnected = 1, removalNotConfirmed = 2 };
    inline static const QString ErrorDomain = QStringLiteral("Tolvanex_Client.FunctionKeysEditorViewModel.Error");
    static Error makeError(ErrorCase errorCase, const FunctionKeySetError::List &setErrors = {});
    static std::optional<ErrorCase> errorCase(const Error &error);
    // The server's rejections an invalid error carries.
    static FunctionKeySetError::List setErrors(const Error &error);

    // The four answers of a load.
    struct EditorData {
        FunctionKey::List functionKeys;
        EditFunctionKey::Ptr editDefaults;
        Account::List accounts;
        QStringList phoneNames;
    };

    // The REST facade; none takes the program's.
    explicit FunctionKeysEditorViewModel(TVXRESTAPI *api = nullptr, QObject *parent = nullptr);
    ~FunctionKeysEditorViewModel() override;

    void setUndoManager(UndoManager *undoManager);
    UndoManager *undoManager() const { return m_undoManager.data(); }
    void setPrompts(FunctionKeysEditorPrompts *prompts) { m_prompts = prompts; }

    // --- State
    const EditInformation &editInformation() const { return m_editInformation; }
    const Slots &functionKeyViewModels() const { return m_slots; }
    // The keys of the occupied slots in slot order: what is saved.
    FunctionKey::List functionKeys() const;
    bool isEdited() const { return m_isEdited; }
    const QStringList &phoneNames() const { return m_phoneNames; }
    bool canCopyKeysToPhone() const { return m_canCopyKeysToPhone; }
    // The keys of the last installed list that got no slot; the next save would remove them from the server.
    int keysWithoutSlotCount() const { return m_keysWithoutSlot; }

    // The palette's entries, made on first use and kept as long as the model.
    FunctionKeysEditorDragSourceViewModel *dragSourceViewModel();

    // --- Loading
    Promise<void> load();
    Promise<EditorData> fetchEditorData();
    void apply(const EditorData &data);
    // Slot p gets the first key at position p; negative, repeated and too large positions get none.
    void setFunctionKeys(const FunctionKey::List &functionKeys);

    // --- Editing (slot indexes of the grid)
    // A placeholder ("-1", a key being created in its editor) keeps undo registration off until replace or discard
    // ends it. Meanwhile nothing else changes the slot list: every other operation (and a save or a load) first
    // discards the placeholder, which its editor sees as its key gone.
    std::optional<int> newFunctionKeyIndex() const;
    // Discards the placeholder; false when there is none.
    bool endNewFunctionKey();
    void insertNewFunctionKey(const Kind &kind, int index);
    int appendNewFunctionKey(const Kind &kind);
    void replaceFunctionKey(int index, const FunctionKey::List &functionKeys);
    void discardNewFunctionKey(int index);
    void removeFunctionKeys(const QSet<int> &indexes);
    void moveFunctionKeys(const QSet<int> &indexes, int destination);
    void setName(const QString &name, const FunctionKey::Ptr &functionKey);
    void clearSlot(int index);
    void restoreFunctionKeyViewModels(const Slots &slotList);
    void updateEdited();

    // --- Saving
    Promise<void> save();
    // Marks the slots of the rejected keys (positions in sent) and gives the error save() is rejected with.
    Error handleSaveError(const Error &error, const FunctionKey::List &sent);

    // --- Availability and limits
    int numberOfFunctionKeys(const Kind &kind) const;
    bool canAddFunctionKey(const Kind &kind) const;
    Account::List availableAccounts(const FunctionKey::Ptr &functionKey) const;
    QStringList availableParkAndOrbitNumbers(const FunctionKey::Ptr &functionKey) const;
    PhoneNumber::List availableDisplayNumbers(const FunctionKey::Ptr &functionKey) const;
    // The set with the keys in place of the slot at position (the key being edited): complete and free of duplicates.
    std::optional<FunctionKeyValidation::ValidationError> validate(const FunctionKey::List &functionKeys,
                                                                   qint64 excludingPosition) const;
    // 2^n - 1, the non-empty selections of n items; saturates where it would not fit.
    static qint64 selectionCount(qint64 n);
    static QStringList parkAndOrbitNumbers();

signals:
    void editedChanged();
    void canCopyKeysToPhoneChanged();
    // After every assignment of the slot list (as the notification).
    void functionKeysChanged();

private:
    void setFunctionKeyViewModels(Slots slotList);
    void setEdited(bool edited);
    void setCanCopyKeysToPhone(bool canCopy);
    Slot makeSlot(const FunctionKey::Ptr &key, bool isNewKey);
    void disableUndoRegistration();
    void enableUndoRegistration();
    void queueUpdateEdited();
    static void dropTrailingEmptySlots(Slots &slotList);
    // Empties the slots and drops trailing empty slots, with no regard to a placeholder.
    void removeSlots(const QSet<int> &indexes);
    TVXRESTAPI *api() const;

    QPointer<TVXRESTAPI> m_api;
    QPointer<UndoManager> m_undoManager;
    FunctionKeysEditorPrompts *m_prompts = nullptr;
    EditInformation m_editInformation;
    Slots m_slots;
    bool m_isEdited = false;
    QStringList m_phoneNames;
    bool m_canCopyKeysToPhone = false;
    int m_keysWithoutSlot = 0;
    FunctionKeysEditorDragSourceViewModel *m_dragSourceViewModel = nullptr;
};
