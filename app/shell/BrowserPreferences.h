#pragma once

#include <QWidget>

class QTableView;
class Settings;
class TVXBrowserConfigListModel;
class TVXEditBookmarkWindowController;
class TVXEditCallResponseURLWindowController;

// The "Browser" pane: the bookmarks and the call-response URLs, each a table of the stored list with add and
// remove buttons; double-clicking a row edits it in the record's editor (a sheet made on first use). A new record
// gets a fresh "ID"; saving an edited record replaces it in its place.
//
// Main thread.
class BrowserPreferences : public QWidget {
    Q_OBJECT
public:
    explicit BrowserPreferences(Settings *settings, QWidget *parent = nullptr);

    void addBookmark();
    void addCallResponseURL();
    // The row double-clicked; nothing for -1.
    void editBookmark(int row);
    void editCallResponseURL(int row);

    QTableView *bookmarksTableView() const { return m_bookmarksTableView; }
    QTableView *callResponseURLsTableView() const { return m_callResponseURLsTableView; }
    TVXBrowserConfigListModel *bookmarks() const { return m_bookmarks; }
    TVXBrowserConfigListModel *callResponseURLs() const { return m_callResponseURLs; }
    // The editors, made on first use.
    TVXEditBookmarkWindowController *editBookmarkWindowController();
    TVXEditCallResponseURLWindowController *editCallResponseURLWindowController();

private:
    TVXBrowserConfigListModel *m_bookmarks;
    TVXBrowserConfigListModel *m_callResponseURLs;
    QTableView *m_bookmarksTableView;
    QTableView *m_callResponseURLsTableView;
    TVXEditBookmarkWindowController *m_editBookmarkWindowController = nullptr;
    TVXEditCallResponseURLWindowController *m_editCallResponseURLWindowController = nullptr;
};
