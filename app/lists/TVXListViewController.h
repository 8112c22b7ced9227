#pragma once

#include "TVXGetListOperation.h"
#include "TVXListModel.h"

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class ConnectionManager;
class Settings;
class TVXSegmentedControl;
class TVXTableView;

// The common part of the call, fax and voicemail lists: the entries (TVXListModel, arranged by TVXListSortModel),
// the latest paged fetch, the time range from the time pop-up, removal by id, and the row actions every list
// has: copy the number, delete, open a call-response URL for the number, open the local contact (tag 307), add
// the caller to the local address book (308) or to the server's (309, which the call list adds).
//
// The view works only while the connection is in state 2: each arrival at 2 reloads it (connectionStateChanged()
// of the list), and in every other state it keeps its rows, disabled.
//
// Main thread only.
class TVXListViewController : public QWidget, public TVXGetListOperationDelegate {
    Q_OBJECT
public:
    // The time pop-up's items: a tag in seconds, or -1 for the older range.
    struct TimeRange {
        QString title;
        int tag;
    };
    static QList<TimeRange> timeRanges();

    explicit TVXListViewController(QVector<TVXListModel::Column> columns, ConnectionManager *manager = nullptr,
                                   Settings *settings = nullptr, QWidget *parent = nullptr);
    ~TVXListViewController() override;

    ConnectionManager *connectionManager() const { return m_manager; }
    Settings *settings() const { return m_settings; }
    TVXListModel *model() const { return m_model; }
    TVXListSortModel *arrangedModel() const { return m_arranged; }
    TVXTableView *tableView() const { return m_tableView; }
    QComboBox *timePopUpButton() const { return m_timePopUp; }
    QMenu *tableMenu() const { return m_menu; }
    QMenu *browserMenu() const { return m_browserMenu; }
    TVXGetListOperation *getListOperation() const { return m_operation.get(); }
    const QVector<TVXListEntryPtr> &entries() const { return m_model->entries(); }
    // Whether the list is usable (the connection is in state 2).
    bool isListEnabled() const { return m_listEnabled; }

    // The clock of the time range (tests set one).
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }
    QDateTime now() const { return m_now ? m_now() : QDateTime::currentDateTime(); }
    // The range of the selected time tag: tag -1 from the earliest date to the start of the day 30 days ago;
    // otherwise from the start of the day that held now - tag seconds to an hour from now.
    void getStartDate(QDateTime *start, QDateTime *end) const;
    static void rangeForTag(int tag, const QDateTime &now, QDateTime *start, QDateTime *end);
    int selectedTimeTag() const;

    // The entry of the row a context menu was opened on, else the selected one, else none.
    TVXListEntryPtr clickedOrSelectedObject() const;
    // The selected entries in arranged order.
    QVector<TVXListEntryPtr> selectedEntries() const;
    // The arranged row a context menu was opened on, -1 when none (the menu sets it while it is open).
    int clickedRow() const { return m_clickedRow; }
    void setClickedRow(int row) { m_clickedRow = row; }
    // Selects one arranged row alone.
    void selectRow(int row);

    // Row actions.
    void copy();
    virtual void deleteEntry() = 0;
    void openBrowser(const QVariantMap &config);
    void openContact(const QString &identifier);
    void addToContacts(const QString &number);
    void deleteListEntriesWithIDs(const QStringList &ids);
    // Empties the list and stops its fetch (another user logs in).
    void clearEntries();

    // Whether an action of the table's menu is enabled now.
    bool validateMenuItem(QAction *item) const;
    // Fills the table's menu for the row (307/308/309, the browser submenu); the menu's aboutToShow runs it.
    void menuWillOpen();
    void browserMenuWillOpen();
    QAction *menuItemWithTag(int tag) const;

    void getListOperationDidReceiveListEntries(TVXGetListOperation *operation, const QVector<TVXListEntryPtr> &entries) override;

signals:
    void listEnabledChanged(bool enabled);

protected:
    // The folder rows are dragged out from, in the download folder (which only the user may enter): made when
    // dragFolder is empty or went (an emptied cache); false when there is no download folder.
    static bool makeDragFolder(const QString &downloadFolder, QString *dragFolder);
    // The list's own controls go into this bar, left of the time pop-up.
    QHBoxLayout *controlsLayout() const { return m_controls; }
    // The list's filter segments, first in the bar; on a row of their own, as wide as the list, when the list is
    // narrower than one row of its controls needs (a narrow docked pane).
    void setFilterControl(TVXSegmentedControl *segments);
    void resizeEvent(QResizeEvent *event) override;
    void setListEnabled(bool enabled);
    // Empties the list, cancels the running fetch and starts this one.
    void startOperation(std::unique_ptr<TVXGetListOperation> operation);
    // Starts the fetch make builds for the selected time range; a null one only empties the list.
    using OperationForRange = std::function<std::unique_ptr<TVXGetListOperation>(const QDateTime &start, const QDateTime &end)>;
    void startOperationInTimeRange(const OperationForRange &make);

    // A list's filter segments (the first counts as firstFilter) and the pop-up that restricts it to a group or
    // mailbox, whose choice the settings keep under popUpKey.
    struct FilterControls {
        const TVXSegmentedControl *segments;
        qint64 firstFilter;
        qint64 *filter;
        std::function<void()> filterChanged;
        const QComboBox *popUp;
        const char *popUpKey;
    };
    // reload(sender) of every list: a segment other than the current filter becomes it, the pop-up's choice is
    // kept; then the list loads again. The segment already chosen loads nothing.
    void reloadFromControl(QObject *sender, const FilterControls &controls);
    // Refills a restriction pop-up: "All" (no restriction), the items (title, data), and the choice kept under key
    // selected, else "All".
    void fillRestrictionPopUp(QComboBox *popUp, const char *key, const QVector<QPair<QString, QString>> &items);
    // The group pop-up's items after "All": "Mine", then the server's groups.
    QVector<QPair<QString, QString>> groupRestrictionItems() const;
    // Keeps a group pop-up to the server's groups: when they change (the server's event, whatever the connection
    // state) the pop-up is rebuilt (menuNeedsUpdate()), and a connected list whose choice the rebuild changed (its
    // group gone) loads again.
    void followGroupSettings(QComboBox *popUp);
    void resetEntries();
    // Called at every change of the connection state: off unless connected; on arrival the menu is rebuilt and the
    // list loaded.
    void connectionStateChanged();
    // Rebuilds the list's own menu (its groups, folders or mailboxes).
    virtual void menuNeedsUpdate() = 0;
    bool isConnected() const;
    // Run once the subclass is built: follow the connection and apply its state now.
    void followConnection();
    // The list's keys (Delete and Backspace delete, Copy copies the number), also while the table has the focus;
    // true when the key was the list's.
    virtual bool handleKey(QKeyEvent *event);
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    virtual void reloadForTimeRange() = 0;

private:
    void buildMenu();
    void arrangeControls();

    ConnectionManager *m_manager;
    Settings *m_settings;
    TVXListModel *m_model;
    TVXListSortModel *m_arranged;
    TVXTableView *m_tableView;
    QHBoxLayout *m_controls;
    QHBoxLayout *m_filterRow;
    TVXSegmentedControl *m_filterSegments = nullptr;
    bool m_filterOnOwnRow = false;
    QComboBox *m_timePopUp;
    QMenu *m_menu;
    QMenu *m_browserMenu;
    std::unique_ptr<TVXGetListOperation> m_operation;
    std::function<QDateTime()> m_now;
    bool m_listEnabled = false;
    int m_clickedRow = -1;
};
