/*
 * Loads a server list page by page and hands each non-empty page to a delegate as it arrives. The
 * static functions build an operation whose fetcher holds the restrictions and turns one server
 * answer into entries; start() then runs it from offset 0. Each full page triggers the request for
 * the next, so requests run one after another. The state goes from Ready to Finished, by way of
 * Executing unless cancelled beforehand, and an operation runs only once.
 */
#include "TVXGetListOperation.h"

#include "ConnectionManager.h"
#include "ListsConstants.h"
#include "Log.h"
#include "LogSite.h"
#include "ServiceRegistry.h"
#include "XMPPYXPModulePromises.h"
#include "YXPConstants.h"

// Without a manager the registered one is used, so callers may pass null.
TVXGetListOperation::TVXGetListOperation(PageFetcher fetcher, ConnectionManager *manager, QObject *parent)
    : QObject(parent), m_fetcher(std::move(fetcher)), m_manager(manager ? manager : ServiceRegistry::connectionManager())
{
}

TVXGetListOperation::~TVXGetListOperation() = default;

QString TVXGetListOperation::keyForState(uint state)
{
    switch (state) {
    case Ready:
        return QStringLiteral("isReady");
    case Executing:
        return QStringLiteral("isExecuting");
    case Finished:
        return QStringLiteral("isFinished");
    default:
        return {};
    }
}

// Setting the same state again emits nothing, so Finished is announced once even if several paths
// reach it. The member changes before the signal, so a slot already reads the new state.
void TVXGetListOperation::setState(uint state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

// Does nothing unless the state is Ready, so a second call cannot start a second chain of
// requests. An operation cancelled beforehand goes straight to Finished, so whoever waits for the
// end is still told.
void TVXGetListOperation::start()
{
    if (m_state != Ready)
        return;
    if (m_cancelled) {
        setState(Finished);
        return;
    }
    setState(Executing);
    getListWithOffset(0);
}

// Requests one page and, from its reply, calls itself for the next.
void TVXGetListOperation::getListWithOffset(qint64 offset)
{
    // An m_isConnected function, if set, replaces the manager's state. The test is repeated for
    // every page, so a connection lost midway ends the operation and leaves the pages already
    // delivered with the delegate.
    const bool connected =
        m_isConnected ? m_isConnected() : m_manager && m_manager->connectionState() == TVXConnectionStateConnected;
    if (m_cancelled || !connected || !m_fetcher) {
        setState(Finished);
        return;
    }
    // The reply may come after the operation is deleted; both handlers test this pointer before
    // touching it.
    QPointer<TVXGetListOperation> self(this);
    m_fetcher(offset)
        .then([self, offset, site = TVX_LOG_SITE](const std::optional<QVector<TVXListEntryPtr>> &page) {
            if (!self)
                return;
            site.logDebug("{} listEntries: {}", "getListWithOffset", page ? int(page->size()) : -1);
            // Cancelled while the request was under way: the page is dropped, and the operation
            // still reaches Finished.
            if (self->m_cancelled) {
                self->setState(Finished);
                return;
            }
            // No value means the answer held no list, which differs from an empty page: here
            // cancel() is called before finishing, while an empty page is a normal end.
            if (!page) {
                self->cancel();
                self->setState(Finished);
                return;
            }
            if (!page->isEmpty() && self->m_delegate)
                self->m_delegate->getListOperationDidReceiveListEntries(self, *page);
            // The delegate may have deleted the operation while handling the page, so the pointer
            // is tested again.
            if (!self)
                return;
            // A full page may have a successor, a shorter one is the last. If the total is an
            // exact multiple of PageSize, say two full pages, a third request returns an empty
            // page and ends the loop.
            if (page->size() >= ListsConstants::PageSize)
                self->getListWithOffset(offset + ListsConstants::PageSize);
            else
                self->setState(Finished);
        })
        .catchError([self, site = TVX_LOG_SITE](const Error &error) {
            site.logError("Error getting list entries: {}", error.description());
            if (self)
                self->setState(Finished);
        });
}

// Takes the records under key from the answer and builds an entry from each with make, keeping the
// server's order.
std::optional<QVector<TVXListEntryPtr>> TVXGetListOperation::entriesFromResult(const QVariant &result, const QString &key,
                                                                               TVXListEntryPtr (*make)(const QVariantMap &))
{
    const QVariant entries = result.toMap().value(key);
    // A missing key gives an invalid QVariant and also ends here, so the caller can tell a
    // malformed answer from a list with no entries.
    if (entries.userType() != QMetaType::QVariantList)
        return std::nullopt;
    QVector<TVXListEntryPtr> page;
    const QVariantList records = entries.toList();
    page.reserve(records.size());
    // Records that are not maps are skipped rather than failing the whole page.
    for (const QVariant &record : records)
        if (record.userType() == QMetaType::QVariantMap)
            page.append(make(record.toMap()));
    return page;
}

namespace {

// Called by the fetchers for each page, so the module is looked up anew each time instead of being
// kept from the first request.
XMPPYXPModulePromises promisesOf(ConnectionManager *manager)
{
    if (!manager)
        manager = ServiceRegistry::connectionManager();
    return XMPPYXPModulePromises(manager ? manager->YXPModule() : nullptr);
}

// This and the three functions below give the entry types' own factories the one signature that
// entriesFromResult() takes as a function pointer.
TVXListEntryPtr makeCallListEntry(const QVariantMap &record)
{
    return TVXCallListEntry::callListEntryWithDictionary(record);
}
TVXListEntryPtr makeFaxListEntry(const QVariantMap &record)
{
    return TVXFaxListEntry::faxListEntryWithDictionary(record);
}
TVXListEntryPtr makeVoicemail(const QVariantMap &record)
{
    return TVXVoicemail::voicemailWithDictionary(record);
}
TVXListEntryPtr makeRecording(const QVariantMap &record)
{
    return TVXMonitorRecording::recordingWithDictionary(record);
}

using Page = std::optional<QVector<TVXListEntryPtr>>;

} // namespace

// Only builds the operation; nothing is requested until start(). The fetcher copies the
// restrictions, so all pages of one load use the same filter even if the user changes the controls
// meanwhile. Offset and PageSize select the page.
std::unique_ptr<TVXGetListOperation>
TVXGetListOperation::getCallListOperation(const QDateTime &startBefore, const QDateTime &startAfter,
                                          const QString &directionRestriction, const QString &resultRestriction,
                                          const QString &groupRestriction, ConnectionManager *manager)
{
    return std::make_unique<TVXGetListOperation>(
        [=](qint64 offset) {
            return promisesOf(manager)
                .getCallListStartBefore(startBefore, startAfter, directionRestriction, resultRestriction, groupRestriction,
                                        QString(), QString(), int(offset), ListsConstants::PageSize)
                .then([](const QVariant &result) -> Page {
                    return entriesFromResult(result, YXPCallListKeyEntries, &makeCallListEntry);
                });
        },
        manager);
}

// startBefore is the upper end of the time range and comes first; the fax list therefore passes
// its end before its start.
std::unique_ptr<TVXGetListOperation> TVXGetListOperation::getFaxListOperation(const QDateTime &startBefore,
                                                                              const QDateTime &startAfter,
                                                                              const QString &folderRestriction,
                                                                              const QString &groupRestriction,
                                                                              ConnectionManager *manager)
{
    return std::make_unique<TVXGetListOperation>(
        [=](qint64 offset) {
            return promisesOf(manager)
                .getFaxListReceivedBefore(startBefore, startAfter, folderRestriction, groupRestriction, QString(), QString(),
                                          int(offset), ListsConstants::PageSize)
                .then([](const QVariant &result) -> Page {
                    return entriesFromResult(result, YXPFaxListKeyEntries, &makeFaxListEntry);
                });
        },
        manager);
}

// Same paging as the others, with mailbox and folder as restrictions.
std::unique_ptr<TVXGetListOperation> TVXGetListOperation::getVoicemailListOperation(const QDateTime &startBefore,
                                                                                    const QDateTime &startAfter,
                                                                                    const QString &mailboxRestriction,
                                                                                    const QString &folderRestriction,
                                                                                    ConnectionManager *manager)
{
    return std::make_unique<TVXGetListOperation>(
        [=](qint64 offset) {
            return promisesOf(manager)
                .getVoicemailListStartBefore(startBefore, startAfter, mailboxRestriction, folderRestriction, QString(), QString(),
                                             int(offset), ListsConstants::PageSize)
                .then([](const QVariant &result) -> Page {
                    return entriesFromResult(result, YXPVoicemailListKeyEntries, &makeVoicemail);
                });
        },
        manager);
}

// Restricted by time range alone; the entries are built as recordings.
std::unique_ptr<TVXGetListOperation> TVXGetListOperation::getMonitorListOperation(const QDateTime &startBefore,
                                                                                  const QDateTime &startAfter,
                                                                                  ConnectionManager *manager)
{
    return std::make_unique<TVXGetListOperation>(
        [=](qint64 offset) {
            return promisesOf(manager)
                .getMonitorListStartBefore(startBefore, startAfter, QString(), QString(), int(offset), ListsConstants::PageSize)
                .then([](const QVariant &result) -> Page {
                    return entriesFromResult(result, YXPMonitorListKeyEntries, &makeRecording);
                });
        },
        manager);
}
