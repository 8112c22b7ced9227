#pragma once

#include "Account.h"
#include "EditInformation.h"
#include "Error.h"
#include "FunctionKey.h"
#include "FunctionKeysEditorViewModel.h"
#include "PhoneNumber.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp> // the models hold JSON members
#include <optional>

class EditSingleFunctionKeyViewModel;

// One input of a per-kind key editor, as the popover draws it: a text field (with its cleaning), one choice among
// several, a list of choices to check, or a target picked in the item selection popover (one or several picks).
// Values: a text, the chosen value, the checked values, the picked values.
struct FunctionKeyEditorField {
    enum class Type { text, choice, checklist, search };
    struct Choice {
        QVariant value;
        QString title;
        // The texts the selection's search looks at, by key (none: the title, as "self").
        QMap<QString, QString> texts = {};
    };
    Type type = Type::text;
    QString label = {};
    std::function<QList<Choice>()> choices = {};
    std::function<QVariant()> value = {};
    std::function<void(const QVariant &)> setValue = {};
    // A text field's cleaning as the user types (none: as typed).
    std::function<QString(const QString &)> clean = {};
    // A searchable list takes several picks (each further one becomes a further key).
    bool several = false;
    // A searchable list: the keys of the choices' texts its search looks at (none: the search filters nothing), the
    // shown target ("Colleague 13 · 213"), and the opening control's title.
    QStringList searchKeys = {};
    std::function<QString()> summary = {};
    QString buttonTitle = {};
    // A text field that suggests contacts while typing; a chosen one gives its number and title.
    std::function<void(const QString &number, const QString &title)> chooseSuggestion = {};
};

// The model of one kind's editor in the key popover: what it edits of the shared key copy (its fields), and the
// name it proposes for the key. A key keeps a name derived from its target until the user gives it his own: a new
// default name renames the key by the rule of FunctionKeyNames. Main thread only.
class FunctionKeyTypeEditorViewModel : public QObject {
    Q_OBJECT
public:
    FunctionKeyTypeEditorViewModel(FunctionKey::Ptr functionKey, EditInformation editInformation,
                                   EditSingleFunctionKeyViewModel *frame);

    const FunctionKey::Ptr &functionKey() const { return m_functionKey; }
    const EditInformation &editInformation() const { return m_editInformation; }
    EditSingleFunctionKeyViewModel *editSingleFunctionKeyViewModel() const { return m_frame.data(); }
    const std::optional<QString> &defaultName() const { return m_defaultName; }
    // A new default name renames the key (none only stores).
    void setDefaultName(const std::optional<QString> &name);
    const QList<FunctionKeyEditorField> &fields() const { return m_fields; }

    // The editor for a kind; every kind of the fifteen has one (unknown kinds: one with no fields).
    static std::unique_ptr<FunctionKeyTypeEditorViewModel> make(const FunctionKey::FunctionKeyType &kind,
                                                                const FunctionKey::Ptr &functionKey,
                                                                const EditInformation &editInformation,
                                                                EditSingleFunctionKeyViewModel *frame);

signals:
    void defaultNameChanged();

protected:
    void addField(FunctionKeyEditorField field) { m_fields.append(std::move(field)); }
    FunctionKey::Ptr m_functionKey;
    EditInformation m_editInformation;

private:
    QPointer<EditSingleFunctionKeyViewModel> m_frame;
    std::optional<QString> m_defaultName;
    QList<FunctionKeyEditorField> m_fields;
};

// The single-key frame of the popover: the key's name, its kind among the fifteen and the editor of that kind. A
// kind switch sets the key's kind, makes (or takes back) that kind's editor and gives the key its default name.
class EditSingleFunctionKeyViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
public:
    EditSingleFunctionKeyViewModel(FunctionKey::Ptr functionKey, EditInformation editInformation,
                                   class FunctionKeyEditorViewModel *owner);
    ~EditSingleFunctionKeyViewModel() override;

    const FunctionKey::Ptr &functionKey() const { return m_functionKey; }
    FunctionKeyEditorViewModel *functionKeyEditorViewModel() const;
    QString name() const;
    void setName(const QString &name);
    FunctionKey::FunctionKeyType type() const { return m_functionKey->functionKeyType(); }
    void setType(const FunctionKey::FunctionKeyType &kind);
    FunctionKeyTypeEditorViewModel *currentViewModel() const { return m_current; }
    FunctionKeyTypeEditorViewModel *viewModel(const FunctionKey::FunctionKeyType &kind);
    // Further keys picked in one go join the owner's keys (the popover then adds several).
    void appendFunctionKeys(const FunctionKey::List &keys);
    // The key's name changed under the frame (a default name).
    void keyNameDidChange() { emit nameChanged(); }

signals:
    void nameChanged();
    void typeChanged();

private:
    FunctionKey::Ptr m_functionKey;
    EditInformation m_editInformation;
    QPointer<FunctionKeyEditorViewModel> m_owner;
    std::map<QString, std::unique_ptr<FunctionKeyTypeEditorViewModel>> m_children;
    FunctionKeyTypeEditorViewModel *m_current = nullptr;
};

// The model behind one opening of the key popover: a copy of the slot's key (and the further keys picked in the
// popover), which sub-editor shows (one key: the frame; two or more: adding several), the choices the kinds offer
// without what the popover's other keys use, and the validation before the keys go back to the editor model.
// Nothing reaches the editor model before the user confirms. Main thread only.
class FunctionKeyEditorViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int mode READ modeValue NOTIFY modeChanged)
public:
    enum class Mode { editSingle = 0, addMultiple = 1 };

    FunctionKeyEditorViewModel(FunctionKey::Ptr functionKey, bool isNewKey, EditInformation editInformation,
                               FunctionKeysEditorViewModel *functionKeysEditorViewModel);
    ~FunctionKeyEditorViewModel() override;

    FunctionKeysEditorViewModel *functionKeysEditorViewModel() const { return m_editor.data(); }
    qint64 keyPosition() const { return m_keyPosition; }
    bool isNewKey() const { return m_isNewKey; }
    const EditInformation &editInformation() const { return m_editInformation; }
    const FunctionKey::List &functionKeys() const { return m_functionKeys; }
    // The mode rule: two or more keys add several, one edits one.
    void setFunctionKeys(const FunctionKey::List &keys);
    Mode mode() const { return m_mode; }
    int modeValue() const { return int(m_mode); }
    EditSingleFunctionKeyViewModel *editSingleFunctionKeyViewModel();

    const QList<FunctionKey::FunctionKeyType> &availableTypes() const { return m_availableTypes; }
    Account::List availableAccounts(const FunctionKey::Ptr &forKey) const;
    QStringList availableParkAndOrbitNumbers(const FunctionKey::Ptr &forKey) const;
    PhoneNumber::List availableDisplayNumbers(const FunctionKey::Ptr &forKey) const;

    // The slot that holds the edited key now (it may have moved since the popover opened), or -1 when the key has
    // left the editor model's slots. The key is found by identity, never by its old position.
    int slotIndex() const;
    // The popover's keys among themselves, then in the set in place of the edited slot.
    std::optional<Error> validate() const;
    // Validates and hands the keys to the editor model for the key's slot (nothing when the key is gone); the error
    // when they are not valid.
    std::optional<Error> confirm();
    // Any other end of the popover: a key placed just now goes again.
    void discard();

signals:
    void modeChanged();
    void functionKeysChanged();
    // The key placed just now was discarded by another change of the editor model: the popover has nothing to edit.
    void newFunctionKeyEnded();

private:
    void setMode(Mode mode);
    void editorSlotsChanged();

    QPointer<FunctionKeysEditorViewModel> m_editor;
    // The slot's own key (not the copy edited here), by which the slot is found again.
    FunctionKey::Ptr m_slotKey;
    qint64 m_keyPosition;
    bool m_isNewKey;
    EditInformation m_editInformation;
    FunctionKey::List m_functionKeys;
    Mode m_mode = Mode::editSingle;
    std::unique_ptr<EditSingleFunctionKeyViewModel> m_frame;
    QList<FunctionKey::FunctionKeyType> m_availableTypes;
    Account::List m_availableAccounts;
    QStringList m_availableParkAndOrbitNumbers;
    PhoneNumber::List m_availableDisplayNumbers;
    bool m_ended = false;
};
