/*
 * Keeps the dialled numbers in a list and shows them as a submenu. Adding a number stores its
 * entry at once, then asks the contact lookup for a name, which may arrive later and is written by
 * addNameToRecentCallListEntryWithNumber(). Changes are announced by recentCallsChanged(), and
 * choosing an item dials through PlaceCallProtocol.
 */
#include "RecentCalls.h"

#include "CallServices.h"
#include "ClientContext.h"
#include "ConnectionManager.h"
#include "Log.h"
#include "LogSite.h"
#include "ServiceProtocols.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <algorithm>

// The lookup is fetched anew for each number, so it follows the connection manager's current one;
// without a manager, names are not looked up.
RecentCalls::RecentCalls(ConnectionManager *connectionManager, QObject *parent)
    : QObject(parent), m_connectionManager(connectionManager),
      m_contactLookup([connectionManager] { return connectionManager ? connectionManager->contactLookup() : nullptr; })
{
}

void RecentCalls::addRecentCallEntryWithNumber(const QString &number, const QString &name)
{
    if (number.isEmpty())
        return;
    auto it = std::find_if(m_recentCalls.begin(), m_recentCalls.end(),
                           [&](const RecentCallsEntry &entry) { return entry.phoneNumber == number; });
    if (it != m_recentCalls.end())
        it->callDate = m_clock();
    else
        it = m_recentCalls.insert(m_recentCalls.end(), RecentCallsEntry{m_clock(), {}, number});
    // An empty name leaves the one known from an earlier call in place.
    if (!name.isEmpty())
        it->name = name;
    emit recentCallsChanged();
    // The address book's name for the number, when it has one, replaces the given one.
    const std::shared_ptr<ContactLookupProtocol> lookup = m_contactLookup ? m_contactLookup() : nullptr;
    if (!lookup)
        return;
    // The answer can come after this object is destroyed; the QPointer is then null and the result
    // is dropped.
    const QPointer<RecentCalls> self(this);
    lookup->contact(number, TVXPhoneNumberSourceDialField)
        .then([self, number, site = TVX_LOG_SITE](const std::optional<AddressBookContact> &contact) {
            const QString found = contact ? contact->fullName() : QString();
            if (!self || found.isEmpty())
                return;
            // Finds the entry again by number, since the list may have been cleared or grown
            // meanwhile.
            self->addNameToRecentCallListEntryWithNumber(found, number);
            site.logDebug("The recent call {} is named from the address book.", number);
        })
        .catchError([](const Error &) {});
}

void RecentCalls::addNameToRecentCallListEntryWithNumber(const QString &name, const QString &number)
{
    if (number.isEmpty() || name.isEmpty())
        return;
    for (RecentCallsEntry &entry : m_recentCalls)
        if (entry.phoneNumber == number) {
            entry.name = name;
            emit recentCallsChanged();
        }
}

void RecentCalls::clearRecentCalls()
{
    m_recentCalls.clear();
    emit recentCallsChanged();
}

void RecentCalls::fillRecentCallsMenu(QMenu *menu)
{
    menu->clear();
    if (m_recentCalls.isEmpty()) {
        menu->addAction(tr("No Recent Calls"))->setEnabled(false);
        return;
    }
    QList<RecentCallsEntry> sorted = m_recentCalls;
    // Sorts a copy, so the stored list keeps its order of insertion. A number dialled at 10:00 and
    // again at 10:10 stands above one dialled at 10:05.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const RecentCallsEntry &a, const RecentCallsEntry &b) { return a.callDate > b.callDate; });
    for (const RecentCallsEntry &entry : sorted) {
        const QString title =
            entry.name.isEmpty() ? entry.phoneNumber : QStringLiteral("%1 (%2)").arg(entry.name, entry.phoneNumber);
        // The number is captured by value because sorted ends with this method.
        menu->addAction(title, this, [this, number = entry.phoneNumber] { onDialRecent(number); });
    }
    menu->addSeparator();
    menu->addAction(tr("Clear Menu"), this, [this] { clearRecentCalls(); });
}

void RecentCalls::onDialRecent(const QString &number)
{
    if (auto *placeCall = ClientContext::program().service<PlaceCallProtocol>())
        placeCall->PlaceCall(number, TVXPhoneNumberSourceDialField, std::nullopt);
}
