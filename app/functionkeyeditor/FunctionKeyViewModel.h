#pragma once

#include "EditInformation.h"
#include "FunctionKey.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <nlohmann/json.hpp> // the models hold JSON members

class FunctionKeyEditorViewModel;
class FunctionKeysEditorViewModel;
class QMimeData;

// One occupied slot of the editor's grid: the key the editor model saves, the edit options as they were when the
// slot was made, whether the slot holds the placeholder of a key being created, and whether the server rejected
// the key on the last save. Renaming goes through the editor model, which records it for undo; once the editor
// model is gone a rename is ignored.
//
// Main thread only.
class FunctionKeyViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool invalid READ isInvalid WRITE setInvalid NOTIFY invalidChanged)
    Q_PROPERTY(bool newKey READ isNewKey CONSTANT)
public:
    // Which tile design the grid draws.
    enum class Type { blfOrQuickDial, other };
    Q_ENUM(Type)

    FunctionKeyViewModel(FunctionKey::Ptr functionKey, EditInformation editInformation, bool isNewKey,
                         FunctionKeysEditorViewModel *editorViewModel);
    ~FunctionKeyViewModel() override;

    const FunctionKey::Ptr &functionKey() const { return m_functionKey; }
    void setFunctionKey(FunctionKey::Ptr functionKey);
    bool isNewKey() const { return m_isNewKey; }
    const EditInformation &editInformation() const { return m_editInformation; }
    FunctionKeysEditorViewModel *functionKeysEditorViewModel() const;
    Type type() const { return m_type; }
    void updateType();

    // The model of one opening of the key's editor popover: a copy of the key, with this slot's new-key flag, edit
    // options and editor model. The slot's own key changes only when the popover is confirmed.
    std::unique_ptr<FunctionKeyEditorViewModel> makeFunctionKeyEditorViewModel() const;

    QString name() const;
    void setName(const QString &name);
    bool isInvalid() const { return m_isInvalid; }
    void setInvalid(bool invalid);

    // A drag of the slot: one item of the grid's own type, holding the key's id.
    static QString pasteboardType();
    QMimeData *mimeData() const;

    // The editor model tells the slot that its key's name changed.
    void keyNameDidChange() { emit nameChanged(); }

signals:
    void nameChanged();
    void invalidChanged();

private:
    FunctionKey::Ptr m_functionKey;
    bool m_isNewKey;
    EditInformation m_editInformation;
    QPointer<FunctionKeysEditorViewModel> m_editorViewModel;
    Type m_type = Type::other;
    bool m_isInvalid = false;
};
