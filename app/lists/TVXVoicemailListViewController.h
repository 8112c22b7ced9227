#pragma once

#include "PlaceCall.h"
#include "TVXListViewController.h"
#include "YXPDelegates.h"

class QMimeData;
class TVXSegmentedControl;

// The voicemail and recordings list ("Voicemail and Records"): voicemails by folder (Inbox, Private, Old) and
// mailbox, and as a fourth filter the call recordings the server made for the user. A row plays in place (the play
// ring of its first column, or a double click), fetched into the cache first; playing an inbox voicemail to its
// end or stopping it files it under "Old" 0.5 s later; one that could not be played (no sound output, an unreadable
// file) stays where it is, and a sheet says why. A voicemail can also be played on one of the user's phones,
// moved, deleted, called back or dragged out as "voicemail<ID>.wav" ("record<ID>.wav" for a recording). The list
// follows the server's voicemail-list and monitor-list events.
//
// Main thread only.
class TVXVoicemailListViewController : public TVXListViewController,
                                       public YXPVoicemailListEventsDelegate,
                                       public YXPMonitorListEventsDelegate,
                                       public PlaceCallInjectable {
    Q_OBJECT
    Q_PROPERTY(qint64 filter READ filter NOTIFY filterChanged)
public:
    explicit TVXVoicemailListViewController(ConnectionManager *manager = nullptr, Settings *settings = nullptr,
                                            QWidget *parent = nullptr);
    ~TVXVoicemailListViewController() override;

    // 1 inbox, 2 private, 3 old, 4 recordings.
    qint64 filter() const { return m_filter; }
    // "INBOX", "Private", "Old", or empty for the recordings.
    QString folderRestriction() const;
    QString mailboxRestriction() const;
    TVXSegmentedControl *filterSegmentedControl() const { return m_filterControl; }
    QComboBox *mailboxPopUpButton() const { return m_mailboxPopUp; }
    QMenu *moveToMenu() const { return m_moveToMenu; }
    std::shared_ptr<TVXRecording> currentRecording() const { return m_currentRecording; }

    void loadVoicemailList();
    void reload(QObject *sender);
    void menuNeedsUpdate() override;
    void moveToMenuWillOpen();
    void deleteEntry() override;
    // Plays the recording, or stops it when it is the one playing (the same id, also from a reloaded row); stops
    // any other first.
    void play(const std::shared_ptr<TVXRecording> &recording);
    void playClickedOrSelected();
    void playWithPhone();
    void call(const QString &number = {});
    void moveVoicemail(const QString &folder);
    // A drag of rows: the cached audio of each as a file named by its kind and id, in a folder of its own; rows not
    // cached yet are fetched for the next drag.
    QMimeData *writeRows(const QVector<TVXListEntryPtr> &entries);

    void newVoicemailListEntry(const QVariantMap &entry) override;
    void deletedVoicemailListEntries(const QVariantList &entryIDs) override;
    void movedVoicemailListEntries(const QVariantList &moved) override;
    void newMonitorListEntry(const QVariantMap &entry) override;
    void deletedMonitorListEntries(const QVariantList &entryIDs) override;
    void addVoicemail(const QVariantMap &record);

signals:
    void filterChanged();
    // A recording could not be played; the sheet shows the error.
    void playbackErrorPresented(const Error &error);

protected:
    void reloadForTimeRange() override { loadVoicemailList(); }

private:
    TVXSegmentedControl *m_filterControl;
    QComboBox *m_mailboxPopUp;
    QMenu *m_moveToMenu;
    QAction *m_playWithPhone;
    qint64 m_filter = 1;
    std::shared_ptr<TVXRecording> m_currentRecording;
    QString m_dragFolder;
};
