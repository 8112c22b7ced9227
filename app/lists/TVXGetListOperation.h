#pragma once

#include "Promise.h"
#include "TVXListEntry.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

class ConnectionManager;
class TVXGetListOperation;

// The receiver of a fetch's pages, each before the next query is sent.
class TVXGetListOperationDelegate {
public:
    virtual ~TVXGetListOperationDelegate() = default;
    virtual void getListOperationDidReceiveListEntries(TVXGetListOperation *operation, const QVector<TVXListEntryPtr> &entries) {}
};

// Fetches one whole list for one set of restrictions: pages of 30 at offsets 0, 30, 60, ... one after another,
// until a page of fewer than 30 arrives (a page of more is taken whole, and the next offset is still o + 30).
// Before every query it checks that it is not cancelled and the connection is in state 2; a page arriving after
// a cancel is dropped. A result without an entries array ends the fetch. Failures are logged and end it; the
// promise layer has told the user with its client error.
//
// States: 0 ready -> 1 executing (start) -> 2 finished (stateChanged tells each change). Used once.
//
// Main thread: start() is called there and pages arrive through promise continuations on the main queue.
class TVXGetListOperation : public QObject {
    Q_OBJECT
    Q_PROPERTY(uint state READ state NOTIFY stateChanged)
public:
    enum State : uint { Ready = 0, Executing = 1, Finished = 2 };
    // One page at an offset: the entries, or none when the result had no entries array.
    using PageFetcher = std::function<Promise<std::optional<QVector<TVXListEntryPtr>>>(qint64 offset)>;

    explicit TVXGetListOperation(PageFetcher fetcher, ConnectionManager *manager = nullptr, QObject *parent = nullptr);
    ~TVXGetListOperation() override;

    static std::unique_ptr<TVXGetListOperation>
    getCallListOperation(const QDateTime &startBefore, const QDateTime &startAfter, const QString &directionRestriction,
                         const QString &resultRestriction, const QString &groupRestriction, ConnectionManager *manager = nullptr);
    static std::unique_ptr<TVXGetListOperation> getFaxListOperation(const QDateTime &startBefore, const QDateTime &startAfter,
                                                                    const QString &folderRestriction,
                                                                    const QString &groupRestriction,
                                                                    ConnectionManager *manager = nullptr);
    static std::unique_ptr<TVXGetListOperation>
    getVoicemailListOperation(const QDateTime &startBefore, const QDateTime &startAfter, const QString &mailboxRestriction,
                              const QString &folderRestriction, ConnectionManager *manager = nullptr);
    static std::unique_ptr<TVXGetListOperation> getMonitorListOperation(const QDateTime &startBefore, const QDateTime &startAfter,
                                                                        ConnectionManager *manager = nullptr);

    // The entries of a result's records under key (in server order); none when the key holds no array. Records
    // that are no dictionaries are skipped.
    static std::optional<QVector<TVXListEntryPtr>> entriesFromResult(const QVariant &result, const QString &key,
                                                                     TVXListEntryPtr (*make)(const QVariantMap &));

    TVXGetListOperationDelegate *delegate() const { return m_delegate; }
    void setDelegate(TVXGetListOperationDelegate *delegate) { m_delegate = delegate; }

    uint state() const { return m_state; }
    bool isAsynchronous() const { return true; }
    bool isExecuting() const { return m_state == Executing; }
    bool isFinished() const { return m_state == Finished; }
    bool isCancelled() const { return m_cancelled; }

    // What tells whether the connection is in state 2 (the connection manager's state unless set).
    void setConnectionCheck(std::function<bool()> isConnected) { m_isConnected = std::move(isConnected); }

    void start();
    void cancel() { m_cancelled = true; }
    // One page step (start() runs it at offset 0).
    void getListWithOffset(qint64 offset);

    static QString keyForState(uint state);

signals:
    void stateChanged(uint state);

private:
    void setState(uint state);

    PageFetcher m_fetcher;
    QPointer<ConnectionManager> m_manager;
    TVXGetListOperationDelegate *m_delegate = nullptr;
    std::function<bool()> m_isConnected;
    uint m_state = Ready;
    bool m_cancelled = false;
};
