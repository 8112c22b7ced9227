#pragma once

#include "Account.h"
#include "Promise.h"
#include "TVXConferenceParticipantViewModel.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QTimer>
#include <memory>
#include <optional>
#include <vector>

// The participant list of the conference being edited, and the model behind the add-participants sheet: a chooser
// of three sources (the server's users, the server's address book, one participant typed in), each turning what
// the user picked into participant view models. Main thread only.

// What a source offers the sheet: whether the current input can be added, and the participants it stands for.
class TVXConferenceParticipantsSource : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY canAddChanged)
public:
    using QObject::QObject;
    virtual bool canAdd() const = 0;
    // In the order of the selection; the first failure rejects.
    virtual Promise<TVXConferenceParticipantViewModel::List> selectedParticipants() = 0;

signals:
    void canAddChanged();
};

// A source shown as a searchable list. Entries are addressed by their index in entries; the list shows those
// the filter accepts.
class TVXConferenceParticipantsListSource : public TVXConferenceParticipantsSource {
    Q_OBJECT
    Q_PROPERTY(QString placeholderLabelText READ placeholderLabelText NOTIFY placeholderLabelTextChanged)
    Q_PROPERTY(QString searchTerm READ searchTerm WRITE setSearchTerm NOTIFY searchTermChanged)
public:
    using TVXConferenceParticipantsSource::TVXConferenceParticipantsSource;

    // Absent (empty) when nothing is to be shown over the list.
    QString placeholderLabelText() const { return m_placeholderLabelText.value_or(QString()); }
    bool hasPlaceholder() const { return m_placeholderLabelText.has_value(); }
    QString searchTerm() const { return m_searchTerm; }
    virtual void setSearchTerm(const QString &searchTerm) = 0;

    virtual int entryCount() const = 0;
    // The entry's line in the list, and a second, quieter one (may be empty).
    virtual QString entryTitle(int index) const = 0;
    virtual QString entryDetail(int index) const { return {}; }
    // Whether the list's filter lets the entry through.
    virtual bool filterAccepts(int index) const { return true; }

    QList<int> selectedEntries() const { return m_selectedEntries; }
    void setSelectedEntries(const QList<int> &entries);
    bool canAdd() const override { return m_canAdd; }
    void setCanAdd(bool canAdd);

signals:
    void placeholderLabelTextChanged();
    void searchTermChanged();
    // The entries or the filter changed: the list is arranged anew.
    void entriesChanged();
    void selectedEntriesChanged();

protected:
    void setPlaceholderLabelText(const std::optional<QString> &text);

    QString m_searchTerm;

private:
    std::optional<QString> m_placeholderLabelText;
    QList<int> m_selectedEntries;
    bool m_canAdd = false;
};

// The server's user accounts, loaded once at creation, without groups and without the excluded ids, filtered here
// by a case- and accent-blind substring of their display information.
class TVXConferenceAddUsersViewModel : public TVXConferenceParticipantsListSource {
    Q_OBJECT
public:
    explicit TVXConferenceAddUsersViewModel(const QList<qint64> &participantAccountIDs, QObject *parent = nullptr);

    const Account::List &entries() const { return m_entries; }
    void setEntries(Account::List entries);
    // The term folded as the filter compares it; absent without a filter.
    const std::optional<QString> &filterPredicate() const { return m_filter; }

    void setSearchTerm(const QString &searchTerm) override;
    int entryCount() const override { return int(m_entries.size()); }
    QString entryTitle(int index) const override;
    QString entryDetail(int index) const override;
    bool filterAccepts(int index) const override;
    Promise<TVXConferenceParticipantViewModel::List> selectedParticipants() override;

private:
    // Tells the list to arrange itself anew, and the log how many entries it then shows.
    void rearranged();

    QList<qint64> m_excluded;
    Account::List m_entries;
    QString m_foldedNames;         // the entries' display information folded, one after the other
    std::vector<int> m_foldedEnds; // where each entry's folded name ends in m_foldedNames
    std::optional<QString> m_filter;
};

// The server's address book, searched on the server 0.1 s after the last change of the term (one page of 50);
// an answer for a term no longer in the field is dropped.
class TVXConferenceAddAddressBookContactsViewModel : public TVXConferenceParticipantsListSource {
    Q_OBJECT
public:
    struct Entry {
        QString contactID;
        QString name;
    };
    static constexpr int SearchDelayMs = 100;

    explicit TVXConferenceAddAddressBookContactsViewModel(QObject *parent = nullptr);

    const QList<Entry> &entries() const { return m_entries; }
    void setSearchTerm(const QString &searchTerm) override;
    // Runs the search for the current term now.
    void search();
    bool isSearchScheduled() const { return m_delay.isActive(); }
    int entryCount() const override { return m_entries.size(); }
    QString entryTitle(int index) const override;
    Promise<TVXConferenceParticipantViewModel::List> selectedParticipants() override;

signals:
    // A search's answer came: applied, or dropped because the term changed meanwhile.
    void searchFinished(const QString &term, bool applied);

private:
    void setEntries(QList<Entry> entries);

    QList<Entry> m_entries;
    QTimer m_delay;
};

// One participant typed in: a name, a number and a mail address, all needed.
class TVXConferenceAddOtherViewModel : public TVXConferenceParticipantsSource {
    Q_OBJECT
public:
    using TVXConferenceParticipantsSource::TVXConferenceParticipantsSource;

    const std::optional<QString> &name() const { return m_name; }
    void setName(const std::optional<QString> &name);
    const std::optional<QString> &phoneNumber() const { return m_phoneNumber; }
    void setPhoneNumber(const std::optional<QString> &phoneNumber);
    const std::optional<QString> &emailAddress() const { return m_emailAddress; }
    void setEmailAddress(const std::optional<QString> &emailAddress);

    bool canAdd() const override;
    Promise<TVXConferenceParticipantViewModel::List> selectedParticipants() override;

private:
    std::optional<QString> m_name;
    std::optional<QString> m_phoneNumber;
    std::optional<QString> m_emailAddress;
};

// The add-participants sheet's model: the three sources and the one the user has selected.
class TVXConferenceAddParticipantsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int source READ sourceIndex WRITE setSourceIndex NOTIFY sourceChanged)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY canAddChanged)
public:
    enum class Source : int { users = 0, addressBook = 1, other = 2 };

    explicit TVXConferenceAddParticipantsViewModel(const QList<qint64> &participantAccountIDs, QObject *parent = nullptr);

    Source source() const { return m_source; }
    void setSource(Source source);
    int sourceIndex() const { return int(m_source); }
    // Values outside 0..2 are ignored.
    void setSourceIndex(int index);

    TVXConferenceAddUsersViewModel *usersViewModel() const { return m_users; }
    TVXConferenceAddAddressBookContactsViewModel *addressBookViewModel() const { return m_addressBook; }
    TVXConferenceAddOtherViewModel *otherViewModel() const { return m_other; }
    TVXConferenceParticipantsSource *selectedSource() const;

    bool canAdd() const { return selectedSource()->canAdd(); }
    Promise<TVXConferenceParticipantViewModel::List> selectedParticipants() { return selectedSource()->selectedParticipants(); }

signals:
    void sourceChanged();
    void canAddChanged();

private:
    Source m_source = Source::users;
    TVXConferenceAddUsersViewModel *m_users;
    TVXConferenceAddAddressBookContactsViewModel *m_addressBook;
    TVXConferenceAddOtherViewModel *m_other;
};

// The participants of one conference in display order; the last one cannot be removed.
class TVXConferenceParticipantsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canRemove READ canRemove NOTIFY participantViewModelsChanged)
public:
    explicit TVXConferenceParticipantsViewModel(TVXConferenceParticipantViewModel::List participantViewModels,
                                                QObject *parent = nullptr);

    const TVXConferenceParticipantViewModel::List &participantViewModels() const { return m_participants; }
    void setParticipantViewModels(TVXConferenceParticipantViewModel::List participantViewModels);
    bool canRemove() const { return m_participants.size() > 1; }
    // Appends, in one change.
    void addParticipants(const TVXConferenceParticipantViewModel::List &participants);
    // Removes the participants at these rows, in one change; never the last one.
    void removeParticipants(QList<int> rows);
    // A new chooser at every call, leaving out the server users already in the list.
    std::unique_ptr<TVXConferenceAddParticipantsViewModel> addParticipantsViewModel() const;

signals:
    void participantViewModelsChanged();

private:
    TVXConferenceParticipantViewModel::List m_participants;
};
