#pragma once

#include "TVXDesktopOpener.h"
#include "TVXListViewController.h"
#include "YXPDelegates.h"

class QMimeData;
class TVXSegmentedControl;

// The fax list ("Fax List"): the user's faxes by folder (New, Private, Old, Sent), group and time range. A double
// click (or the space bar) opens the fax, fetched into the cache once (read-only) and then opened with the
// desktop's PDF handler; a fax moves to another folder or is deleted from the row menu; rows drag out as PDF files
// named "fax<ID>.pdf". The list follows the server's fax-list events.
//
// Main thread only.
class TVXFaxListViewController : public TVXListViewController, public YXPFaxListEventsDelagate {
    Q_OBJECT
    Q_PROPERTY(qint64 filter READ filter NOTIFY filterChanged)
public:
    explicit TVXFaxListViewController(ConnectionManager *manager = nullptr, Settings *settings = nullptr,
                                      QWidget *parent = nullptr);
    ~TVXFaxListViewController() override;

    // 1 new, 2 private, 3 old, 4 sent.
    qint64 filter() const { return m_filter; }
    QString folderRestriction() const;
    QString groupRestriction() const;
    TVXSegmentedControl *filterSegmentedControl() const { return m_filterControl; }
    QComboBox *groupPopUpButton() const { return m_groupPopUp; }
    QMenu *moveToMenu() const { return m_moveToMenu; }

    void loadFaxList();
    void reload(QObject *sender);
    void menuNeedsUpdate() override;
    void moveToMenuWillOpen();
    void deleteEntry() override;
    void openFax();
    void moveFax(const QString &folder);
    QMimeData *writeRows(const QVector<TVXListEntryPtr> &entries);

    void newFaxListEntry(const QVariantMap &entry) override;
    void deletedFaxListEntries(const QVariantList &entryIDs) override;
    void movedFaxListEntries(const QVariantList &moved) override;
    void addFax(const QVariantMap &record);

    // Opens documents (the desktop's handler unless a test sets another).
    void setURLOpener(TVXDesktopOpener::Opener opener) { m_openURL = std::move(opener); }

signals:
    void filterChanged();

protected:
    void reloadForTimeRange() override { loadFaxList(); }
    // Space opens the selected fax (beeps when none is selected).
    bool handleKey(QKeyEvent *event) override;

private:
    void open(const QUrl &file);

    TVXSegmentedControl *m_filterControl;
    QComboBox *m_groupPopUp;
    QMenu *m_moveToMenu;
    qint64 m_filter = 1;
    TVXDesktopOpener::Opener m_openURL;
    QString m_dragFolder;
};
