#pragma once

#include "EditFunctionKeyViewController.h"
#include "Error.h"
#include "FunctionKeysEditorViewModel.h"
#include "Promise.h"
#include "TVXAlertWindow.h"
#include "TVXProgressViewController.h"

#include <QPointer>
#include <QSplitter>
#include <QWidget>
#include <functional>

class FunctionKeysEditorDragSourceViewController;
class FunctionKeysEditorFunctionKeysViewController;
class QCheckBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class UndoManager;

// The split pane between the key palette and the key grid: it hands the editor model to the grid and the model's
// palette entries to the palette.
class FunctionKeysSplitViewController : public QSplitter {
    Q_OBJECT
public:
    explicit FunctionKeysSplitViewController(QWidget *parent = nullptr);
    FunctionKeysEditorViewModel *viewModel() const { return m_viewModel.data(); }
    void setViewModel(FunctionKeysEditorViewModel *viewModel);
    FunctionKeysEditorDragSourceViewController *palette() const { return m_palette; }
    FunctionKeysEditorFunctionKeysViewController *grid() const { return m_grid; }

private:
    QPointer<FunctionKeysEditorViewModel> m_viewModel;
    FunctionKeysEditorDragSourceViewController *m_palette;
    FunctionKeysEditorFunctionKeysViewController *m_grid;
};

// The content of the editor window: creates the editor model when first shown and loads it behind a progress sheet;
// until a load has succeeded it offers no editing and no save, only a retry (a save after a failed load would replace
// the server's whole set with what the user added). It carries the add and remove buttons, the save button and the
// copy-to-phone checkbox: after a successful save with the box on, the set goes to the one phone at once, or to the
// phone the user picks among several ("Cancel" keeps the save only). A failed load, save or copy is shown as a sheet.
// It is the model's prompt for keys that would be dropped by a save.
//
// Main thread only; promise continuations come back on it.
class FunctionKeysEditorViewController : public QWidget, public FunctionKeysEditorPrompts {
    Q_OBJECT
public:
    // The REST facade for the model (none: the program's).
    explicit FunctionKeysEditorViewController(TVXRESTAPI *api = nullptr, QWidget *parent = nullptr);
    ~FunctionKeysEditorViewController() override;

    FunctionKeysEditorViewModel *viewModel() const { return m_viewModel.data(); }
    UndoManager *undoManager() const { return m_undoManager; }
    FunctionKeysSplitViewController *splitViewController() const { return m_split; }
    QToolButton *addButton() const { return m_addButton; }
    QToolButton *removeButton() const { return m_removeButton; }
    QPushButton *saveButton() const { return m_saveButton; }
    QCheckBox *copyToPhoneCheckbox() const { return m_copyToPhone; }
    QPushButton *retryButton() const { return m_retryButton; }
    // Whether the last load succeeded (editing and saving are offered).
    bool isLoaded() const { return m_loaded; }

    // Creates and loads the model the first time (the window's first showing); later calls do nothing.
    void start();
    // As start(), with a set fetched already instead of a load (pictures and tests without a server).
    void startWithData(const FunctionKeysEditorViewModel::EditorData &data);
    // The window closed: the model, its palette and grid rows and the undo steps go; the next showing loads afresh.
    void release();
    Promise<void> load();
    // The save button: save behind a progress sheet, then copy when the checkbox is on. Rejected as the save was.
    Promise<void> saveFunctionKeys();
    void copyToPhone();
    // The phone question as a sheet; the completion gets the chosen name or none (Cancel).
    void askForPhone(const QStringList &names, std::function<void(std::optional<QString>)> completion);
    Promise<void> copyFunctionKeys(const QString &phone);
    // Runs a step behind a progress sheet and shows its failure.
    Promise<void> performWithProgress(const std::function<Promise<void>()> &step);
    void showError(const Error &error);
    void update();

    Promise<bool> confirmRemovingKeysWithoutSlot(int count) override;
    // The key popover of a slot beside its tile's edit button (rect in view's coordinates); false when the slot holds
    // no key.
    bool openKeyEditor(int slot, QWidget *view, const QRect &editButton);
    EditFunctionKeyViewController *keyEditor() const { return m_keyEditor.data(); }

    // Set while a sheet of this editor is up (tests and screenshots look at it).
    TVXAlertWindow *shownAlert() const { return m_alert.data(); }
    TVXProgressViewController *shownProgress() const { return m_progress.data(); }

signals:
    void loadedChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void makeModel();
    void setLoaded(bool loaded);

    QPointer<FunctionKeysEditorViewModel> m_viewModel;
    TVXRESTAPI *m_api;
    UndoManager *m_undoManager;
    FunctionKeysSplitViewController *m_split;
    QStackedWidget *m_stack;
    QLabel *m_loadLabel;
    QPushButton *m_retryButton;
    QToolButton *m_addButton;
    QToolButton *m_removeButton;
    QPushButton *m_saveButton;
    QCheckBox *m_copyToPhone;
    QPointer<TVXAlertWindow> m_alert;
    QPointer<TVXProgressViewController> m_progress;
    QPointer<EditFunctionKeyViewController> m_keyEditor;
    bool m_loaded = false;
    bool m_loading = false;
};
