#include "YXPDelegateRegistry.h"

#include "DispatchQueue.h"
#include "XMPPYXPModule.h"

#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

namespace {

// One added delegate: the delegate as each protocol it adopts (null where it adopts none). They are found at the
// first call, not when it is added: a delegate may add itself in a base class's constructor, before its protocols
// are there to be found.
struct Entry {
    YXPDelegate *delegate = nullptr;
    DispatchQueue *queue = nullptr;
    bool resolved = false; // under the registry's lock
    std::array<void *, YXPEventProtocolCount> adopted{};
    std::atomic_bool alive{true};

    void resolve()
    {
        if (resolved)
            return;
        for (int p = 0; p < YXPEventProtocolCount; ++p)
            adopted[size_t(p)] = YXPEventProtocolAdoptedBy(p, delegate);
        resolved = true;
    }
};

// One queued call: an event operation with its argument, a call of the delegate itself, or work of no delegate.
struct Call {
    std::shared_ptr<Entry> entry;
    const YXPEventOperation *operation = nullptr;
    QVariant argument;
    std::function<void(YXPDelegate *)> call;
    std::function<void()> work;
};

} // namespace

struct YXPDelegateRegistry::State : std::enable_shared_from_this<State> {
    mutable QMutex mutex;
    std::vector<std::shared_ptr<Entry>> entries;
    // The calls of each queue that its queued run has not taken yet; a queue is listed while that run is pending.
    std::vector<std::pair<DispatchQueue *, std::vector<Call>>> pending;

    auto find(YXPDelegate *delegate) const
    {
        return std::find_if(entries.begin(), entries.end(), [delegate](const auto &e) { return e->delegate == delegate; });
    }

    // Under the lock: the pending calls of queue, posting the run that takes them when there is none yet.
    std::vector<Call> &callsOf(DispatchQueue *queue)
    {
        for (auto &[q, calls] : pending)
            if (q == queue)
                return calls;
        pending.emplace_back(queue, std::vector<Call>());
        queue->async([self = shared_from_this(), queue] { self->run(queue); });
        return pending.back().second;
    }

    void run(DispatchQueue *queue)
    {
        std::vector<Call> calls;
        {
            QMutexLocker lock(&mutex);
            const auto found = std::find_if(pending.begin(), pending.end(), [queue](const auto &p) { return p.first == queue; });
            if (found == pending.end())
                return;
            calls = std::move(found->second);
            pending.erase(found);
        }
        for (const Call &c : calls) {
            if (c.work) {
                c.work();
                continue;
            }
            if (!c.entry->alive.load(std::memory_order_acquire))
                continue;
            if (c.operation)
                c.operation->call(c.entry->adopted[size_t(c.operation->protocol)], c.argument);
            else
                c.call(c.entry->delegate);
        }
    }
};

YXPDelegateRegistry::YXPDelegateRegistry() : m_state(std::make_shared<State>())
{
}

YXPDelegateRegistry::~YXPDelegateRegistry()
{
    removeAll();
}

void YXPDelegateRegistry::add(YXPDelegate *delegate, DispatchQueue *queue)
{
    auto entry = std::make_shared<Entry>();
    entry->delegate = delegate;
    entry->queue = queue ? queue : DispatchQueue::main();
    QMutexLocker lock(&m_state->mutex);
    if (m_state->find(delegate) == m_state->entries.end())
        m_state->entries.push_back(std::move(entry));
}

void YXPDelegateRegistry::remove(YXPDelegate *delegate)
{
    QMutexLocker lock(&m_state->mutex);
    const auto found = m_state->find(delegate);
    if (found == m_state->entries.end())
        return;
    (*found)->alive.store(false, std::memory_order_release);
    m_state->entries.erase(found);
}

void YXPDelegateRegistry::removeAll()
{
    QMutexLocker lock(&m_state->mutex);
    for (const auto &entry : m_state->entries)
        entry->alive.store(false, std::memory_order_release);
    m_state->entries.clear();
}

bool YXPDelegateRegistry::contains(YXPDelegate *delegate) const
{
    QMutexLocker lock(&m_state->mutex);
    return m_state->find(delegate) != m_state->entries.end();
}

void YXPDelegateRegistry::deliver(const YXPEventOperation &operation, const QVariant &argument)
{
    QMutexLocker lock(&m_state->mutex);
    for (const auto &entry : m_state->entries) {
        entry->resolve();
        if (entry->adopted[size_t(operation.protocol)])
            m_state->callsOf(entry->queue).push_back({entry, &operation, argument, {}, {}});
    }
}

void YXPDelegateRegistry::invoke(std::function<void(YXPDelegate *)> call)
{
    QMutexLocker lock(&m_state->mutex);
    for (const auto &entry : m_state->entries)
        m_state->callsOf(entry->queue).push_back({entry, nullptr, {}, call, {}});
}

void YXPDelegateRegistry::runInTurn(DispatchQueue *queue, std::function<void()> work)
{
    queue = queue ? queue : DispatchQueue::main();
    {
        QMutexLocker lock(&m_state->mutex);
        for (auto &[q, calls] : m_state->pending)
            if (q == queue) {
                calls.push_back({nullptr, nullptr, {}, {}, std::move(work)});
                return;
            }
    }
    queue->runOrAsync(std::move(work));
}
