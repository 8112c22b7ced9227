/*
 * Edits two stored lists, bookmarks and call-response URLs, in two identical table sections. Each
 * section has its own model over one settings key and its own editor dialog. Adding and
 * double-clicking both lead to runEditor, which fills the dialog with a record, shows it as a
 * sheet and passes the result on only when it was saved. The models change only at that point or
 * through the remove button, so a cancelled editor leaves the lists as they were.
 */
#include "BrowserPreferences.h"

#include "SettingsKeys.h"
#include "TVXBrowserConfigListModel.h"
#include "TVXEditBrowserConfigWindowControllers.h"
#include "TVXTableView.h"
#include "TVXThemeWindow.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A titled table with its add and remove buttons.
QTableView *addSection(QVBoxLayout *layout, QWidget *parent, const QString &title, TVXBrowserConfigListModel *model,
                       const QString &objectName, std::function<void()> add)
{
    auto *label = new QLabel(title, parent);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    layout->addWidget(label);
    auto *table = new TVXTableView(parent);
    // Also the stem of the button names: "bookmarksTableView" gives "bookmarksTableViewAdd" and
    // "bookmarksTableViewRemove".
    table->setObjectName(objectName);
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells are not edited in place, which leaves the double click free to open the editor dialog.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    // Has to follow setModel, because the header has no column to size before that.
    table->setColumnWidth(TVXBrowserConfigListModel::NameColumn, 180);
    layout->addWidget(table, 1);
    auto *buttons = new QHBoxLayout;
    auto *plus = new QPushButton(QStringLiteral("+"), parent);
    plus->setObjectName(objectName + QStringLiteral("Add"));
    auto *minus = new QPushButton(QStringLiteral("−"), parent);
    minus->setObjectName(objectName + QStringLiteral("Remove"));
    for (QPushButton *button : {plus, minus})
        button->setFixedWidth(32);
    buttons->addWidget(plus);
    buttons->addWidget(minus);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // The pane is the context of both button handlers, so they end with it.
    QObject::connect(plus, &QPushButton::clicked, parent, std::move(add));
    QObject::connect(minus, &QPushButton::clicked, parent, [table, model] {
        // Read at the time of the click. With no current row, as in an empty table, the button
        // does nothing.
        const QModelIndex current = table->currentIndex();
        if (current.isValid())
            model->removeRecord(current.row());
    });
    return table;
}

// Opens editor as a sheet of the pane's window on record; saved gets the edited record when the editor ends with its
// save (code 1).
template <typename Editor>
void runEditor(QWidget *pane, Editor *editor, const QVariantMap &record, std::function<void(const QVariantMap &)> saved)
{
    // The dialog is reused, so the record is set before each showing and replaces what the
    // previous run left in the fields.
    editor->setConfig(record);
    // Removes a handler left from an earlier run that has not ended; otherwise one save would also
    // reach the earlier callback. It cuts every connection from the editor to the pane, so any
    // other connection between the two would have to be made again after this.
    editor->disconnect(pane);
    QObject::connect(editor, &QDialog::finished, pane, [pane, editor, saved = std::move(saved)](int code) {
        // Dropped before the result is handled, so one opening leads to at most one save.
        editor->disconnect(pane);
        // Any other code discards the edits without calling saved.
        if (code == 1)
            saved(editor->config());
    });
    // Hung from the window's title bar, which grows to hold it: the whole editor lies on the window.
    TVXThemeWindow::beginSheet(editor, pane);
}

} // namespace

// The models are created in the initializer list, before the body hands them to the table
// sections. They differ only in the settings key they work on.
BrowserPreferences::BrowserPreferences(Settings *settings, QWidget *parent)
    : QWidget(parent),
      m_bookmarks(new TVXBrowserConfigListModel(settings, QString::fromLatin1(SettingsKeys::BrowserBookmarks), this)),
      m_callResponseURLs(
          new TVXBrowserConfigListModel(settings, QString::fromLatin1(SettingsKeys::BrowserCallResponseURLs), this))
{
    setObjectName(QStringLiteral("BrowserPreferences"));
    setWindowTitle(tr("Browser"));
    auto *layout = new QVBoxLayout(this);
    m_bookmarksTableView =
        addSection(layout, this, tr("Bookmarks"), m_bookmarks, QStringLiteral("bookmarksTableView"), [this] { addBookmark(); });
    layout->addSpacing(8);
    m_callResponseURLsTableView = addSection(layout, this, tr("Call-Response URLs"), m_callResponseURLs,
                                             QStringLiteral("callResponseURLsTableView"), [this] { addCallResponseURL(); });
    // An invalid index is passed on as -1, which the range check in editBookmark turns away.
    connect(m_bookmarksTableView, &QTableView::doubleClicked, this,
            [this](const QModelIndex &index) { editBookmark(index.isValid() ? index.row() : -1); });
    connect(m_callResponseURLsTableView, &QTableView::doubleClicked, this,
            [this](const QModelIndex &index) { editCallResponseURL(index.isValid() ? index.row() : -1); });
    setMinimumSize(560, 420);
}

TVXEditBookmarkWindowController *BrowserPreferences::editBookmarkWindowController()
{
    // Created at first use and kept as a child of the pane. The same dialog then serves both
    // adding and editing.
    if (!m_editBookmarkWindowController)
        m_editBookmarkWindowController = new TVXEditBookmarkWindowController(this);
    return m_editBookmarkWindowController;
}

TVXEditCallResponseURLWindowController *BrowserPreferences::editCallResponseURLWindowController()
{
    // A separate dialog from the bookmark one, kept in the same way.
    if (!m_editCallResponseURLWindowController)
        m_editCallResponseURLWindowController = new TVXEditCallResponseURLWindowController(this);
    return m_editCallResponseURLWindowController;
}

void BrowserPreferences::addBookmark()
{
    // The new record exists only in the dialog until it is saved, so cancelling leaves no empty
    // row behind.
    runEditor(this, editBookmarkWindowController(), TVXBrowserConfigListModel::newRecord(),
              [this](const QVariantMap &record) { m_bookmarks->addRecord(record); });
}

void BrowserPreferences::addCallResponseURL()
{
    runEditor(this, editCallResponseURLWindowController(), TVXBrowserConfigListModel::newRecord(),
              [this](const QVariantMap &record) { m_callResponseURLs->addRecord(record); });
}

void BrowserPreferences::editBookmark(int row)
{
    // Covers the -1 of an invalid double click as well as a row past the end. With three records,
    // rows 0 to 2 are accepted.
    if (row < 0 || row >= m_bookmarks->rowCount())
        return;
    // The old record, not its row, tells the model what to replace, so the save does not depend on
    // the row number still being right when the sheet ends. It is captured by value because the
    // dialog finishes long after this method has returned.
    const QVariantMap before = m_bookmarks->record(row);
    runEditor(this, editBookmarkWindowController(), before,
              [this, before](const QVariantMap &record) { m_bookmarks->replaceRecord(before, record); });
}

void BrowserPreferences::editCallResponseURL(int row)
{
    // The row is checked against this list's own model, since the two lists can differ in length.
    if (row < 0 || row >= m_callResponseURLs->rowCount())
        return;
    // Taken before the editor opens: it fills the dialog and later names the entry to be replaced.
    const QVariantMap before = m_callResponseURLs->record(row);
    runEditor(this, editCallResponseURLWindowController(), before,
              [this, before](const QVariantMap &record) { m_callResponseURLs->replaceRecord(before, record); });
}
