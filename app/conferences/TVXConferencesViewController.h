#pragma once

#include "ManagedConferenceSummary.h"
#include "TVXConferencesViewModel.h"
#include "TVXDesktopOpener.h"
#include "TVXEditConferenceViewController.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class QAction;
class QMenu;
class QPushButton;
class TVXProgressIndicator;
class TVXSegmentedControl;
class TVXTableView;

// The conference summaries as the window arranges them: the filter's rows, sorted by start ascending.
class TVXConferencesTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn, StartColumn, StateColumn, ColumnCount };
    // The filter over a summary (none: every summary).
    using Filter = std::function<bool(const ManagedConferenceSummary &)>;

    explicit TVXConferencesTableModel(QObject *parent = nullptr);

    void setConferences(const ManagedConferenceSummary::List &conferences);
    void setFilter(Filter filter);
    const ManagedConferenceSummary::List &arrangedObjects() const { return m_arranged; }
    ManagedConferenceSummary::Ptr conferenceAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void arrange();

    ManagedConferenceSummary::List m_content;
    ManagedConferenceSummary::List m_arranged;
    Filter m_filter;
};

// The conferences window's content: the user's conferences, upcoming or past, with add, edit, duplicate, delete,
// start and a mail to all participants. Enabled only while connected (state 2); reloads on every change to 2 and
// after any editor saved. Errors are logged and shown as sheets. Main thread only.
class TVXConferencesViewController : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool actionsEnabled READ isEnabledForActions NOTIFY enabledChanged)
public:
    enum Filter { Upcoming = 0, Past = 1 };
    enum class Action { Add, Edit, Duplicate, Delete, Start, EmailAllParticipants };
    static constexpr const char *DidSaveConferenceNotification = "TVXEditConferenceViewControllerDidSaveConferenceNotification";

    explicit TVXConferencesViewController(QWidget *parent = nullptr);
    ~TVXConferencesViewController() override;

    QString title() const;
    TVXConferencesViewModel *viewModel() const { return m_viewModel; }
    TVXConferencesTableModel *arrangedModel() const { return m_model; }
    TVXTableView *tableView() const { return m_tableView; }
    TVXSegmentedControl *filterControl() const { return m_filterControl; }
    QPushButton *button(Action action) const;
    bool isEnabledForActions() const { return m_enabled; }
    bool isLoading() const;
    // The editor sheet open now, if any.
    TVXEditConferenceViewController *editor() const { return m_editor; }

    // The filter of a segment, its time taken now: upcoming "start > now or active", past "start <= now and not
    // active"; none for any other segment.
    static TVXConferencesTableModel::Filter predicateForFilter(int segment, const QDateTime &now);

    // The row a context menu or double click is about; -1 outside one.
    int clickedRow() const { return m_clickedRow; }
    void setClickedRow(int row) { m_clickedRow = row; }

    // The window's actions; fromTable says the table sent it (a double click or its context menu).
    void changeFilter(int segment);
    void add();
    void edit(bool fromTable);
    void duplicate();
    void deleteSelected();
    void start();
    void emailAllParticipants();
    bool validate(Action action) const;

    void loadConferences();
    void editConference(const ManagedConferenceSummary::Ptr &summary, bool duplicate = false);
    void editConferenceWithViewModel(const std::shared_ptr<TVXConferenceViewModel> &viewModel);
    void deleteConferences(const ManagedConferenceSummary::List &summaries);
    void connectionStateChanged();

    // Where beeps go (the desktop's bell); for tests. The mail program opener likewise.
    void setBeep(std::function<void()> beep) { m_beep = std::move(beep); }
    void setURLOpener(TVXDesktopOpener::Opener open) { m_openURL = std::move(open); }

signals:
    void enabledChanged();
    // A server operation of this window started or ended.
    void loadingChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setEnabledForActions(bool enabled);
    void scheduleRevalidation();
    void startProgress();
    void stopProgress();
    void showContextMenu(const QPoint &pos);
    void updateButtons();
    ManagedConferenceSummary::Ptr targetConference() const;
    ManagedConferenceSummary::List selectedConferences() const;
    void presentError(const Error &error);
    void beep();

    TVXConferencesViewModel *m_viewModel;
    TVXConferencesTableModel *m_model;
    TVXSegmentedControl *m_filterControl;
    TVXTableView *m_tableView;
    TVXProgressIndicator *m_progressIndicator;
    QMenu *m_menu;
    QHash<int, QPushButton *> m_buttons;
    QHash<int, QAction *> m_menuActions;
    // While shown, the buttons follow the clock: it fires when Start of the target conference turns on or off.
    QTimer m_revalidation;
    QPointer<TVXEditConferenceViewController> m_editor;
    // The conferences selected when the rows were last replaced, by ID.
    QSet<qint64> m_selectedIDs;
    bool m_enabled = false;
    int m_pending = 0;
    int m_clickedRow = -1;
    std::function<void()> m_beep;
    TVXDesktopOpener::Opener m_openURL;
};
