#pragma once

#include "DispatchQueue.h"

#include <QMutex>
#include <QMutexLocker>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// A list of (delegate, queue) pairs. invoke() calls every delegate on its own queue, asynchronously: one queued
// call per queue and invoke(), which calls that queue's delegates in registration order, so each call crosses one
// queue and calls made one after another reach a delegate in that order. A delegate removed before its call runs
// is not called, so an owner that removes itself in its destructor never receives a call afterwards — provided it
// removes itself on the queue it is called on, or the call has not started yet.
//
// A null queue means the main queue.
// Thread-safe: add, remove and invoke may be called from any thread.
template <typename Delegate>
class MulticastDelegate {
public:
    void add(Delegate *delegate, DispatchQueue *queue)
    {
        QMutexLocker lock(&m_mutex);
        const auto found = find(delegate);
        if (found != m_entries.end())
            return;
        m_entries.push_back({delegate, queue, std::make_shared<std::atomic_bool>(true)});
    }

    void remove(Delegate *delegate)
    {
        QMutexLocker lock(&m_mutex);
        const auto found = find(delegate);
        if (found == m_entries.end())
            return;
        found->alive->store(false);
        m_entries.erase(found);
    }

    void removeAll()
    {
        QMutexLocker lock(&m_mutex);
        for (auto &entry : m_entries)
            entry.alive->store(false);
        m_entries.clear();
    }

    bool contains(Delegate *delegate) const
    {
        QMutexLocker lock(&m_mutex);
        return find(delegate) != m_entries.end();
    }

    int count() const
    {
        QMutexLocker lock(&m_mutex);
        return int(m_entries.size());
    }

    // Calls call(delegate) for every delegate on that delegate's queue.
    void invoke(const std::function<void(Delegate *)> &call) const { invokeIf(nullptr, call); }

    // As invoke(), but only for the delegates for which accepts(delegate) holds (checked at once, on the
    // caller's thread), so delegates that take no part cost no queued call.
    template <typename Call>
    void invokeIf(bool (*accepts)(Delegate *), const Call &call) const
    {
        // The delegates that take part, grouped by queue in registration order.
        std::vector<std::pair<DispatchQueue *, std::vector<Entry>>> byQueue;
        {
            QMutexLocker lock(&m_mutex);
            for (const Entry &entry : m_entries) {
                if (accepts && !accepts(entry.delegate))
                    continue;
                DispatchQueue *queue = entry.queue ? entry.queue : DispatchQueue::main();
                auto group = std::find_if(byQueue.begin(), byQueue.end(), [queue](const auto &g) { return g.first == queue; });
                if (group == byQueue.end())
                    group = byQueue.insert(byQueue.end(), {queue, {}});
                group->second.push_back(entry);
            }
        }
        for (auto &[queue, entries] : byQueue) {
            queue->async([entries = std::move(entries), call] {
                for (const Entry &entry : entries)
                    if (entry.alive->load())
                        call(entry.delegate);
            });
        }
    }

private:
    struct Entry {
        Delegate *delegate;
        DispatchQueue *queue;
        std::shared_ptr<std::atomic_bool> alive;
    };

    auto find(Delegate *delegate) const
    {
        return std::find_if(m_entries.begin(), m_entries.end(), [delegate](const Entry &e) { return e.delegate == delegate; });
    }
    auto find(Delegate *delegate)
    {
        return std::find_if(m_entries.begin(), m_entries.end(), [delegate](const Entry &e) { return e.delegate == delegate; });
    }

    mutable QMutex m_mutex;
    std::vector<Entry> m_entries;
};
