#pragma once

#include "YXPDelegates.h"

#include <functional>
#include <memory>

class DispatchQueue;
struct YXPEventOperation;

// The delegate as protocol number `protocol` of the event table, or null when it does not adopt it (YXPEvents.cpp).
void *YXPEventProtocolAdoptedBy(int protocol, YXPDelegate *delegate);

// The delegates of one XMPPYXPModule, each with its queue and the protocols it adopts (found once, at its first
// event: a delegate may add itself in a base class's constructor). Every call of a delegate is queued on the
// delegate's queue. The calls for one queue made before that queue gets to them run together, in the order they were
// made, in one queued run: a burst of events costs one queued call per queue, and calls made one after another reach
// a delegate in that order. A delegate removed before its call runs is not called, so an owner that removes itself in
// its destructor never receives a call afterwards — provided it removes itself on the queue it is called on, or the
// call has not started yet. A null queue means the main queue.
//
// Thread-safe: add, remove and the calls may come from any thread. The queued runs share the registry's state and
// may outlive it; they call no delegate then.
class YXPDelegateRegistry {
public:
    YXPDelegateRegistry();
    ~YXPDelegateRegistry();
    YXPDelegateRegistry(const YXPDelegateRegistry &) = delete;
    YXPDelegateRegistry &operator=(const YXPDelegateRegistry &) = delete;

    void add(YXPDelegate *delegate, DispatchQueue *queue);
    void remove(YXPDelegate *delegate);
    void removeAll();
    bool contains(YXPDelegate *delegate) const;

    // The event's operation with argument, for every delegate that adopts the operation's protocol; the others cost
    // nothing.
    void deliver(const YXPEventOperation &operation, const QVariant &argument);
    // call(delegate) for every delegate.
    void invoke(std::function<void(YXPDelegate *)> call);
    // Runs work on queue in its turn: after the calls already waiting for that queue, in their run; at once when none
    // waits and the caller is on queue. The module's completions go this way, so that what it read reaches a queue in
    // the order in which it was read, answers and events alike.
    void runInTurn(DispatchQueue *queue, std::function<void()> work);

private:
    struct State;
    std::shared_ptr<State> m_state;
};
