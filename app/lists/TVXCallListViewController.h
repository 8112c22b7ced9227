#pragma once

#include "PlaceCall.h"
#include "TVXDesktopOpener.h"
#include "TVXListViewController.h"
#include "YXPDelegates.h"

class QMimeData;
class TVXSegmentedControl;

// The call list ("Call List"): the user's calls as the server records them, filtered by direction or result
// (segments All, Inbound, Outbound, Missed, Answered), by group ("All", "Mine" = calls of no group, or a group of
// the user) and time range. A double click calls the entry back on the user's phone; the row menu adds delete,
// e-mail and the common actions; a row drags out as its number and the raw record (TVXCallListEntryPasteboardType),
// which the bar's dial field calls back. New and deleted entries follow the server's call-list events.
//
// Main thread only.
class TVXCallListViewController : public TVXListViewController, public YXPCallListEventsDelegate, public PlaceCallInjectable {
    Q_OBJECT
    Q_PROPERTY(qint64 filter READ filter NOTIFY filterChanged)
public:
    explicit TVXCallListViewController(ConnectionManager *manager = nullptr, Settings *settings = nullptr,
                                       QWidget *parent = nullptr);
    ~TVXCallListViewController() override;

    // 0 all, 1 inbound, 2 outbound, 3 missed, 4 answered.
    qint64 filter() const { return m_filter; }
    QString directionRestriction() const;
    QString resultRestriction() const;
    QString groupRestriction() const;
    TVXSegmentedControl *filterSegmentedControl() const { return m_filterControl; }
    QComboBox *groupPopUpButton() const { return m_groupPopUp; }

    void loadCallList();
    // The filter control or the group pop-up changed (sender names which).
    void reload(QObject *sender);
    // Rebuilds the group pop-up (only while connected) and selects the saved group, else "All".
    void menuNeedsUpdate() override;
    void deleteEntry() override;
    // Calls back the entry with that id, else the clicked or selected one.
    void call(const QString &entryID = {});
    // Opens the e-mail about the clicked or selected call in the user's mail program; a sheet says when none opened.
    void sendMail();
    // The clicked or selected entry's caller into the server's address book (TVXAddCallerToAddressBook of the
    // program's context): a popover beside the clicked row asks about a duplicate or opens a new contact for editing.
    void addToTolvanexAddressBook();
    // The e-mail about a call: "mailto:?subject=…&body=…" with the text of the call, its start in the locale's
    // medium date and short time.
    static QString mailText(const TVXCallListEntry &entry, const QLocale &locale);
    static QString mediumDateFormat(const QLocale &locale);
    static QUrl mailURL(const TVXCallListEntry &entry, const QLocale &locale);
    // A drag of rows: the first one's number as text and its record as a property list.
    static QMimeData *writeRows(const QVector<TVXListEntryPtr> &entries);

    void newCallListEntry(const QVariantMap &entry) override;
    void deletedCallListEntries(const QVariantList &entryIDs) override;

    // Opens mail URLs (the desktop's handler unless a test sets another).
    void setURLOpener(TVXDesktopOpener::Opener opener) { m_openURL = std::move(opener); }

signals:
    void filterChanged();

protected:
    void reloadForTimeRange() override { loadCallList(); }

private:
    TVXSegmentedControl *m_filterControl;
    QComboBox *m_groupPopUp;
    qint64 m_filter = 0;
    TVXDesktopOpener::Opener m_openURL;
};
