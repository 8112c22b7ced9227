#pragma once

#include "ShellServices.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class ConnectionManager;
class ContactLookupProtocol;
class QMenu;

// A number dialled in this session, for the recent-calls submenu.
struct RecentCallsEntry {
    QDateTime callDate;
    QString name;
    QString phoneNumber;
};

// The numbers dialled in this session (kept in memory, unique by number) with the recent-calls submenu. Main thread.
class RecentCalls : public QObject, public RecentCallsProtocol {
    Q_OBJECT
public:
    explicit RecentCalls(ConnectionManager *connectionManager, QObject *parent = nullptr);

    // The time entries are stamped with (the system clock unless set).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    // Where names of dialled numbers are looked up (the connection manager's lookup of this login unless set).
    void setContactLookup(std::function<std::shared_ptr<ContactLookupProtocol>()> lookup) { m_contactLookup = std::move(lookup); }

    // Adds the number or stamps its entry anew; a name given, or the contact's that the lookup finds later, names it.
    void addRecentCallEntryWithNumber(const QString &number, const QString &name = {}) override;
    void addNameToRecentCallListEntryWithNumber(const QString &name, const QString &number);
    void clearRecentCalls();
    const QList<RecentCallsEntry> &recentCalls() const { return m_recentCalls; }
    // Fills the recent-calls submenu (each time it opens): the newest first, then "Clear Menu".
    void fillRecentCallsMenu(QMenu *menu) override;
    // A recent call was chosen: calls its number on the primary phone.
    void onDialRecent(const QString &number);

signals:
    void recentCallsChanged();

private:
    ConnectionManager *m_connectionManager;
    QList<RecentCallsEntry> m_recentCalls;
    std::function<QDateTime()> m_clock = [] { return QDateTime::currentDateTime(); };
    std::function<std::shared_ptr<ContactLookupProtocol>()> m_contactLookup;
};
