/*
 * Builds the content of the editor window and runs loading, saving and copying to a phone as
 * promises behind a progress sheet. Showing the widget creates the model and starts a load;
 * success switches from the load page to the split pane and enables the buttons. release() drops
 * the model, and the next showing begins again with a new one. Since answers can arrive after
 * that, continuations hold QPointers, and those of a load also compare the model they started with
 * to the current one. Failures meet in performWithProgress(), which shows them, except for
 * cancellations.
 */
#include "FunctionKeysEditorViewController.h"

#include "ClientContext.h"
#include "EditFunctionKeyViewController.h"
#include "FunctionKeyEditorConstants.h"
#include "FunctionKeysEditorDragSourceViewController.h"
#include "FunctionKeysEditorFunctionKeysViewController.h"
#include "Log.h"
#include "LogSite.h"
#include "RESTError.h"
#include "TVXAlertViewController.h"
#include "TVXAlertWindow.h"
#include "TVXProgressViewController.h"
#include "TVXRESTAPI.h"
#include "TVXTheme.h"
#include "UndoManager.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The optional comment tells apart equal source texts with different meanings; it must match the
// one in the translation file.
QString text(const char *key, const char *comment = nullptr)
{
    return QCoreApplication::translate(FunctionKeyEditorConstants::TranslationContext, key, comment);
}

// A failure that only says the step was called off is not shown.
bool isCancellation(const Error &error)
{
    // Decided by the domain alone; the code and the message play no part.
    return error.domain() == QLatin1String("Tolvanex.Cancelled");
}

// Rejects steps that cannot run, such as a load without a model. Its domain must stay the one
// isCancellation() tests, or users would see an error sheet for it.
const Error Cancelled(QStringLiteral("Tolvanex.Cancelled"), 0, QStringLiteral("Cancelled"));

} // namespace

FunctionKeysSplitViewController::FunctionKeysSplitViewController(QWidget *parent)
    : QSplitter(Qt::Horizontal, parent), m_palette(new FunctionKeysEditorDragSourceViewController(this)),
      m_grid(new FunctionKeysEditorFunctionKeysViewController(this))
{
    addWidget(m_palette);
    addWidget(m_grid);
    // The grid takes all extra width when the window grows, while the palette keeps its own.
    // Neither can be dragged shut.
    setStretchFactor(0, 0);
    setStretchFactor(1, 1);
    setChildrenCollapsible(false);
    setHandleWidth(1);
}

void FunctionKeysSplitViewController::setViewModel(FunctionKeysEditorViewModel *viewModel)
{
    // The model is not owned here. Null detaches both panes, which release() does before it lets
    // the model be deleted.
    m_viewModel = viewModel;
    m_grid->setViewModel(viewModel);
    m_palette->setViewModel(viewModel ? viewModel->dragSourceViewModel() : nullptr);
}

FunctionKeysEditorViewController::FunctionKeysEditorViewController(TVXRESTAPI *api, QWidget *parent)
    : QWidget(parent), m_api(api), m_undoManager(new UndoManager(this)), m_split(new FunctionKeysSplitViewController(this)),
      m_stack(new QStackedWidget(this)), m_loadLabel(new QLabel(this)), m_retryButton(new QPushButton(text("Try Again"), this)),
      m_addButton(new QToolButton(this)), m_removeButton(new QToolButton(this)),
      m_saveButton(new QPushButton(text("Save"), this)), m_copyToPhone(new QCheckBox(text("Copy to phone after saving"), this))
{
    setObjectName(QStringLiteral("FunctionKeysEditorViewController"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *loadPage = new QWidget(this);
    auto *loadLayout = new QVBoxLayout(loadPage);
    loadLayout->addStretch();
    m_loadLabel->setAlignment(Qt::AlignCenter);
    m_loadLabel->setWordWrap(true);
    loadLayout->addWidget(m_loadLabel);
    loadLayout->addWidget(m_retryButton, 0, Qt::AlignHCenter);
    loadLayout->addStretch();
    m_retryButton->hide();
    // The order counts: setLoaded() picks the load page as index 0 and the split pane as index 1.
    m_stack->addWidget(loadPage);
    m_stack->addWidget(m_split);
    layout->addWidget(m_stack, 1);

    auto *bar = new QWidget(this);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(10, 6, 10, 8);
    m_addButton->setText(QStringLiteral("+"));
    m_addButton->setToolTip(text("Add a key"));
    // The button's text is a bare symbol, so screen readers need a spoken name.
    m_addButton->setAccessibleName(text("Add Key"));
    m_removeButton->setText(QStringLiteral("\u2212"));
    m_removeButton->setToolTip(text("Remove the selected keys"));
    m_removeButton->setAccessibleName(text("Remove Keys"));
    barLayout->addWidget(m_addButton);
    barLayout->addWidget(m_removeButton);
    barLayout->addStretch();
    QPalette checkPalette = m_copyToPhone->palette();
    checkPalette.setColor(QPalette::WindowText, tvx_labelColor());
    m_copyToPhone->setPalette(checkPalette);
    barLayout->addWidget(m_copyToPhone);
    barLayout->addSpacing(12);
    // The shortcut belongs to the button, so it does nothing while update() keeps the button
    // disabled.
    m_saveButton->setShortcut(QKeySequence::Save);
    m_saveButton->setDefault(false);
    // In a dialog Return would otherwise press Save, although it also commits a rename in the
    // grid.
    m_saveButton->setAutoDefault(false);
    barLayout->addWidget(m_saveButton);
    layout->addWidget(bar);

    auto *undo = new QAction(this);
    undo->setShortcut(QKeySequence::Undo);
    // Active only while the focus is in this widget or its children, so other windows keep their
    // own undo.
    undo->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Placing a new key records nothing: while it waits in its editor, undo takes that key away and nothing more.
    connect(undo, &QAction::triggered, this, [this] {
        // endNewFunctionKey() tells whether there was such a key to end; only without one does a
        // recorded step get undone.
        if (!(m_viewModel && m_viewModel->endNewFunctionKey()))
            m_undoManager->undo();
    });
    addAction(undo);
    auto *redo = new QAction(this);
    redo->setShortcuts({QKeySequence::Redo, QKeySequence(int(Qt::CTRL) | int(Qt::Key_Y))});
    redo->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(redo, &QAction::triggered, this, [this] {
        // Unlike undo, redo goes on after ending a pending new key, whatever that call returned.
        if (m_viewModel)
            m_viewModel->endNewFunctionKey();
        m_undoManager->redo();
    });
    addAction(redo);

    connect(m_addButton, &QToolButton::clicked, this, [this] { m_split->grid()->addFunctionKey(); });
    connect(m_removeButton, &QToolButton::clicked, this, [this] { m_split->grid()->deleteFunctionKeys(); });
    // The returned promise can be dropped here, as performWithProgress() has shown a failure by
    // then.
    connect(m_saveButton, &QPushButton::clicked, this, [this] { saveFunctionKeys(); });
    connect(m_retryButton, &QPushButton::clicked, this, [this] { load(); });
    connect(m_split->grid(), &FunctionKeysEditorFunctionKeysViewController::selectionChanged, this,
            &FunctionKeysEditorViewController::update);
    // The grid knows only this callback, not the popover or this class. Capturing this is fine
    // because the grid is a descendant of this widget.
    m_split->grid()->setEditorOpener(
        [this](int slot, QWidget *view, const QRect &editButton) { return openKeyEditor(slot, view, editButton); });
    // Must come last: it touches the stack, the grid and all the buttons.
    setLoaded(false);
}

bool FunctionKeysEditorViewController::openKeyEditor(int slot, QWidget *view, const QRect &editButton)
{
    // The sign is checked before the conversion to size_t, which would turn -1 into a huge number.
    if (!m_viewModel || slot < 0 || size_t(slot) >= m_viewModel->functionKeyViewModels().size())
        return false;
    const auto &keyViewModel = m_viewModel->functionKeyViewModels()[size_t(slot)];
    if (!keyViewModel || !keyViewModel->functionKey())
        return false;
    // One popover at a time: an open one is dismissed before the next appears. The QPointer turns
    // null by itself when a popover is deleted.
    if (m_keyEditor)
        m_keyEditor->dismiss();
    // The popover works on a copy; the slot's key changes only when the user confirms.
    auto *popover = new EditFunctionKeyViewController(keyViewModel->makeFunctionKeyEditorViewModel());
    m_keyEditor = popover;
    popover->popUp(view, editButton);
    return true;
}

// The model is a child of this widget and is deleted only after this body, by the base class.
// Clearing the prompts first keeps it from calling an object that is already half destroyed.
FunctionKeysEditorViewController::~FunctionKeysEditorViewController()
{
    if (m_viewModel)
        m_viewModel->setPrompts(nullptr);
}

void FunctionKeysEditorViewController::showEvent(QShowEvent *event)
{
    // Shows come more than once, for instance after the window was hidden; start() ignores them as
    // long as a model exists.
    QWidget::showEvent(event);
    start();
}

void FunctionKeysEditorViewController::start()
{
    // A model whose load failed also counts, so showing the window again does not retry. That is
    // left to the retry button.
    if (m_viewModel)
        return;
    makeModel();
    load();
}

void FunctionKeysEditorViewController::startWithData(const FunctionKeysEditorViewModel::EditorData &data)
{
    if (!m_viewModel)
        makeModel();
    // The data goes into an existing model too. Nothing is asynchronous here, so the editor is
    // loaded on return.
    m_viewModel->apply(data);
    setLoaded(true);
}

void FunctionKeysEditorViewController::release()
{
    if (!m_viewModel)
        return;
    // The popover goes first, while the model its key came from still exists.
    if (m_keyEditor)
        m_keyEditor->dismiss();
    FunctionKeysEditorViewModel *model = m_viewModel.data();
    // Cleared before the rest, so that a late load answer no longer matches the current model. The
    // panes, the prompts and the signals are then detached, and nothing here hears from the old
    // model while it waits for deletion.
    m_viewModel = nullptr;
    m_split->setViewModel(nullptr);
    model->setPrompts(nullptr);
    model->disconnect(this);
    // Its requests may still be under way; their continuations hold it by QPointer.
    model->deleteLater();
    // The recorded steps belong to the keys just dropped and must not run against the next model.
    m_undoManager->removeAllActions();
    m_loading = false;
    m_loadLabel->clear();
    m_retryButton->hide();
    setLoaded(false);
    TVX_LOG_INFO("Function-key editor let its keys go.");
}

void FunctionKeysEditorViewController::makeModel()
{
    auto *model = new FunctionKeysEditorViewModel(m_api, this);
    // The undo manager and the prompts are set before the panes see the model, so they never work
    // on one that lacks them.
    model->setUndoManager(m_undoManager);
    model->setPrompts(this);
    m_viewModel = model;
    m_split->setViewModel(model);
    connect(model, &FunctionKeysEditorViewModel::editedChanged, this, [this, site = TVX_LOG_SITE] {
        const bool edited = m_viewModel && m_viewModel->isEdited();
        if (edited)
            site.logInfo("Function-key editor is edited.");
        // Looked up at each change, since the window can differ from the one at construction time.
        // Qt shows the mark where the window title has its [*] placeholder.
        if (QWidget *w = window())
            w->setWindowModified(edited);
    });
    connect(model, &FunctionKeysEditorViewModel::canCopyKeysToPhoneChanged, this, &FunctionKeysEditorViewController::update);
}

// Serves the first load and the retry button alike. Without a model it is rejected as cancelled,
// with no sheet.
Promise<void> FunctionKeysEditorViewController::load()
{
    if (!m_viewModel)
        return Promise<void>::rejected(Cancelled);
    m_loading = true;
    m_loadLabel->setText(text("Loading the function keys\u2026"));
    m_retryButton->hide();
    update();
    QPointer<FunctionKeysEditorViewController> self(this);
    QPointer<FunctionKeysEditorViewModel> model(m_viewModel);
    return performWithProgress([model] { return model ? model->load() : Promise<void>::rejected(Cancelled); })
        .then([self, model, site = TVX_LOG_SITE] {
            // A model released meanwhile (the window closed) is no longer shown.
            if (!self || !model || self->m_viewModel != model)
                return;
            self->m_loading = false;
            site.logInfo("Function-key editor loaded {} keys.", self->m_viewModel ? self->m_viewModel->functionKeys().size() : 0);
            self->setLoaded(true);
        })
        .catchError([self, model, site = TVX_LOG_SITE](const Error &error) {
            if (!self || !model || self->m_viewModel != model)
                return;
            self->m_loading = false;
            site.logInfo("Function-key editor could not load: {}", error.toString());
            // If keys are already on show, a failed reload leaves them and the grid in place; the
            // retry page is for an editor that has none.
            if (!self->m_loaded) {
                self->m_loadLabel->setText(text("The function keys could not be loaded."));
                self->m_retryButton->show();
            }
            self->update();
        });
}

void FunctionKeysEditorViewController::setLoaded(bool loaded)
{
    m_loaded = loaded;
    m_stack->setCurrentIndex(loaded ? 1 : 0);
    // Lets the keyboard work on the grid at once. loadedChanged() is emitted on each call, even if
    // the state stays the same.
    if (loaded)
        m_split->grid()->collectionView()->setFocus();
    update();
    emit loadedChanged();
}

// Hides QWidget::update(): within this class a plain update() refreshes the buttons and does not
// repaint. Call it after a change to the model, the loaded state or the selection.
void FunctionKeysEditorViewController::update()
{
    const bool editable = m_loaded && m_viewModel;
    m_addButton->setEnabled(editable);
    m_removeButton->setEnabled(editable && m_split->grid()->canDelete());
    m_saveButton->setEnabled(editable);
    // The model is asked only when editable holds, which includes that it exists.
    m_copyToPhone->setEnabled(editable && m_viewModel->canCopyKeysToPhone());
}

Promise<void> FunctionKeysEditorViewController::saveFunctionKeys()
{
    // A second barrier behind the disabled button, for callers that come here directly: nothing is
    // saved before a load has succeeded.
    if (!m_viewModel || !m_loaded)
        return Promise<void>::rejected(Cancelled);
    QPointer<FunctionKeysEditorViewController> self(this);
    QPointer<FunctionKeysEditorViewModel> model(m_viewModel);
    return performWithProgress([model] { return model ? model->save() : Promise<void>::rejected(Cancelled); })
        .then([self, site = TVX_LOG_SITE] {
            site.logInfo("Function-key editor saved the keys.");
            // The box is read when the save is done, not when it was clicked. After release() it
            // is disabled, so a save that ends later starts no copy. The copy is not waited for:
            // the returned promise can be fulfilled although the copy fails.
            if (self && self->m_copyToPhone->isChecked() && self->m_copyToPhone->isEnabled())
                self->copyToPhone();
        });
}

void FunctionKeysEditorViewController::copyToPhone()
{
    if (!m_viewModel)
        return;
    const QStringList names = m_viewModel->phoneNames();
    // No phone means nothing to do, and no message. One phone is used without asking; from two on
    // the user chooses.
    if (names.isEmpty())
        return;
    if (names.size() == 1) {
        copyFunctionKeys(names.first());
        return;
    }
    QPointer<FunctionKeysEditorViewController> self(this);
    askForPhone(names, [self](const std::optional<QString> &phone) {
        if (self && phone)
            self->copyFunctionKeys(*phone);
    });
}

void FunctionKeysEditorViewController::askForPhone(const QStringList &names,
                                                   std::function<void(std::optional<QString>)> completion)
{
    // The order of the button texts matters: index 0 copies and index 1 cancels, both below and
    // for Escape.
    auto *alert =
        new TVXAlertWindow(TVXAlert{text("There are several phones to which the function keys can be copied.", "Copy to phone"),
                                    text("Please select a phone.", "Copy to phone"),
                                    {text("Copy to Phone", "Copy to phone"), text("Cancel")},
                                    TVXAlertStyle::informational});
    auto *phones = new QComboBox;
    phones->addItems(names);
    phones->setCurrentIndex(0);
    phones->setAccessibleName(text("Phone"));
    alert->setAccessoryView(phones);
    alert->setEscapeButton(alert->buttons().value(1));
    m_alert = alert;
    // Shared with the handler so that the completion runs at most once, even if finished() is
    // emitted again.
    auto answered = std::make_shared<bool>(false);
    connect(alert, &QDialog::finished, alert, [alert, phones, answered, completion = std::move(completion)](int) {
        if (std::exchange(*answered, true))
            return;
        // The null test comes first because a sheet closed without a button has no clicked button;
        // it counts as Cancel.
        const bool copy = alert->clickedButton() && alert->clickedButton() == alert->buttons().value(0);
        completion(copy ? std::optional<QString>(phones->currentText()) : std::nullopt);
    });
    TVXAlertWindow::beginSheet(alert, window());
}

Promise<void> FunctionKeysEditorViewController::copyFunctionKeys(const QString &phone)
{
    // The facade given to the constructor wins; otherwise the program's own is looked up at each
    // copy.
    TVXRESTAPI *api = m_api ? m_api : ClientContext::program().service<TVXRESTAPI>();
    const QString set = QString::fromLatin1(FunctionKeyEditorConstants::FunctionKeySetID);
    return performWithProgress([api, set, phone]() -> Promise<void> {
        // Rejected inside the step and not before it, so that this failure too reaches the user
        // through performWithProgress().
        if (!api)
            return Promise<void>::rejected(RESTErrors::toError(RESTError::notConnected));
        return api->putFunctionKeySetOnPhone(set, phone);
    });
}

Promise<void> FunctionKeysEditorViewController::performWithProgress(const std::function<Promise<void>()> &step)
{
    auto *progress = new TVXProgressViewController(window());
    // The sheet deletes itself when closed, possibly before the step ends; hence the QPointer
    // below.
    progress->setAttribute(Qt::WA_DeleteOnClose);
    m_progress = progress;
    progress->open();
    QPointer<FunctionKeysEditorViewController> self(this);
    QPointer<TVXProgressViewController> sheet(progress);
    return step()
        .finally([sheet] {
            if (sheet)
                sheet->close();
        })
        .catchError([self](const Error &error) {
            if (self)
                self->showError(error);
        });
}

void FunctionKeysEditorViewController::showError(const Error &error)
{
    if (isCancellation(error))
        return;
    // Kept as a QPointer, so shownAlert() is null again once the sheet is deleted.
    m_alert = presentErrorAsSheet(this, error);
}

Promise<bool> FunctionKeysEditorViewController::confirmRemovingKeysWithoutSlot(int count)
{
    // Captured by copy in the handler and also returned: both copies must share one state, or the
    // caller would wait forever.
    Promise<bool> answer;
    auto *alert = new TVXAlertWindow(TVXAlert{text("Saving removes %1 function keys that the editor cannot show.").arg(count),
                                              text("Their positions are outside the editor's grid."),
                                              {text("Save"), text("Cancel")},
                                              TVXAlertStyle::warning});
    alert->setEscapeButton(alert->buttons().value(1));
    m_alert = alert;
    auto answered = std::make_shared<bool>(false);
    connect(alert, &QDialog::finished, alert, [alert, answer, answered](int) {
        // True only for the Save button. Cancel, Escape and closing the sheet give false, so a
        // rejection does not occur here.
        if (!std::exchange(*answered, true))
            answer.fulfill(alert->clickedButton() && alert->clickedButton() == alert->buttons().value(0));
    });
    TVXAlertWindow::beginSheet(alert, window());
    return answer;
}
