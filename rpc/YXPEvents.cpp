// The event table, generated from events.table: each event's full method name and the delegate operation that
// receives it, looked up by name in a table built once.
#include "XMPPYXPModule.h"
#include "YXPDelegateRegistry.h"

#include <QHash>

namespace {

// The delegate as Protocol, or null.
template <typename Protocol>
void *adopted(YXPDelegate *delegate)
{
    if constexpr (std::is_same_v<Protocol, YXPDelegate>)
        return delegate;
    else
        return dynamic_cast<Protocol *>(delegate);
}

template <typename Protocol>
bool adopts(YXPDelegate *delegate)
{
    return adopted<Protocol>(delegate) != nullptr;
}

// Protocol::Operation on the delegate as its protocol; the argument is read as the operation's type (a mistyped
// value reads as the empty value of that type).
template <typename Protocol, typename Argument, void (Protocol::*Operation)(const Argument &)>
void call(void *protocol, const QVariant &argument)
{
    (static_cast<Protocol *>(protocol)->*Operation)(argument.value<Argument>());
}

template <typename Protocol, void (Protocol::*Operation)()>
void callWithout(void *protocol, const QVariant &)
{
    (static_cast<Protocol *>(protocol)->*Operation)();
}

template <typename Protocol, void (*Call)(void *, const QVariant &)>
void deliver(YXPDelegate *delegate, const QVariant &argument)
{
    if (void *protocol = adopted<Protocol>(delegate))
        Call(protocol, argument);
}

template <typename Protocol, int Index, void (*Call)(void *, const QVariant &)>
constexpr YXPEventOperation operation{&adopts<Protocol>, &deliver<Protocol, Call>, Index, Call};

// The call of an operation by its argument's kind.
#define YXP_CALL_Map(Protocol, op) &call<Protocol, QVariantMap, &Protocol::op>
#define YXP_CALL_List(Protocol, op) &call<Protocol, QVariantList, &Protocol::op>
#define YXP_CALL_String(Protocol, op) &call<Protocol, QString, &Protocol::op>
#define YXP_CALL_None(Protocol, op) &callWithout<Protocol, &Protocol::op>

struct Entry {
    const char *methodName;
    YXPEventSelector selector;
};

const Entry entries[] = {
#define YXP_EVENT(index, Protocol, op, kind, name) {name, &operation<Protocol, index, YXP_CALL_##kind(Protocol, op)>},
#include "YXPEventTable.inc"
#undef YXP_EVENT
};

using AdoptedBy = void *(*)(YXPDelegate *);
const AdoptedBy protocols[] = {
#define YXP_PROTOCOL(index, Protocol) &adopted<Protocol>,
#include "YXPEventTable.inc"
#undef YXP_PROTOCOL
};
static_assert(std::size(protocols) == size_t(YXPEventProtocolCount));

} // namespace

void *YXPEventProtocolAdoptedBy(int protocol, YXPDelegate *delegate)
{
    return protocol >= 0 && protocol < YXPEventProtocolCount ? protocols[protocol](delegate) : nullptr;
}

YXPEventSelector XMPPYXPModule::selectorForMethodName(const QString &eventMethodName)
{
    // Built on first use (thread-safe) and never changed afterwards.
    static const QHash<QString, YXPEventSelector> table = [] {
        QHash<QString, YXPEventSelector> t;
        t.reserve(int(std::size(entries)));
        for (const Entry &e : entries)
            t.insert(QString::fromLatin1(e.methodName), e.selector);
        return t;
    }();
    return table.value(eventMethodName);
}
