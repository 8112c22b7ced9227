/*
 * Holds one key for the grid and derives from it the tile type, the name and the drag payload.
 * Replacing the key recomputes the type and announces a name change, while a rename is passed to
 * the editor model instead of being written to the key here. The editor model is held weakly, so
 * code using it has to allow for its absence.
 */
#include "FunctionKeyViewModel.h"

#include "FunctionKeyEditorConstants.h"
#include "FunctionKeyEditorViewModel.h"
#include "FunctionKeyKinds.h"
#include "FunctionKeysEditorViewModel.h"

#include <QMimeData>

FunctionKeyViewModel::FunctionKeyViewModel(FunctionKey::Ptr functionKey, EditInformation editInformation, bool isNewKey,
                                           FunctionKeysEditorViewModel *editorViewModel)
    : m_functionKey(std::move(functionKey)), m_isNewKey(isNewKey), m_editInformation(std::move(editInformation)),
      m_editorViewModel(editorViewModel)
{
    updateType();
}

FunctionKeyViewModel::~FunctionKeyViewModel() = default;

FunctionKeysEditorViewModel *FunctionKeyViewModel::functionKeysEditorViewModel() const
{
    return m_editorViewModel.data();
}

// The type has no signal of its own, so it is recomputed before nameChanged lets listeners read
// it. The invalid flag is left as it was.
void FunctionKeyViewModel::setFunctionKey(FunctionKey::Ptr functionKey)
{
    m_functionKey = std::move(functionKey);
    updateType();
    emit nameChanged();
}

void FunctionKeyViewModel::updateType()
{
    m_type = m_functionKey && FunctionKeyKinds::isBLFOrQuickDial(m_functionKey->functionKeyType()) ? Type::blfOrQuickDial
                                                                                                   : Type::other;
}

std::unique_ptr<FunctionKeyEditorViewModel> FunctionKeyViewModel::makeFunctionKeyEditorViewModel() const
{
    return std::make_unique<FunctionKeyEditorViewModel>(m_functionKey ? m_functionKey->copy() : nullptr, m_isNewKey,
                                                        m_editInformation, m_editorViewModel.data());
}

QString FunctionKeyViewModel::name() const
{
    return m_functionKey ? m_functionKey->name() : QString();
}

void FunctionKeyViewModel::setName(const QString &name)
{
    if (m_editorViewModel && m_functionKey)
        m_editorViewModel->setName(name, m_functionKey);
}

void FunctionKeyViewModel::setInvalid(bool invalid)
{
    if (m_isInvalid == invalid)
        return;
    m_isInvalid = invalid;
    emit invalidChanged();
}

QString FunctionKeyViewModel::pasteboardType()
{
    return QString::fromLatin1(FunctionKeyEditorConstants::FunctionKeyPasteboardType);
}

// Ownership of the new object passes to the caller; without a key the payload is empty but its
// type is still present.
QMimeData *FunctionKeyViewModel::mimeData() const
{
    auto *data = new QMimeData;
    data->setData(pasteboardType(), m_functionKey ? m_functionKey->id().toUtf8() : QByteArray());
    return data;
}
