// The event table: each domain group's events and the delegate operation that receives them, built once as a
// constant look-up.
#include "XMPPYXPModule.h"

namespace {

template <typename Protocol>
bool adopts(YXPDelegate *delegate)
{
    return dynamic_cast<Protocol *>(delegate) != nullptr;
}

// Calls Protocol::operation on the delegate when it adopts Protocol; the argument is read as the operation's
// type (a mistyped value reads as the empty value of that type).
template <typename Protocol, typename Argument, void (Protocol::*Operation)(const Argument &)>
void deliver(YXPDelegate *delegate, const QVariant &argument)
{
    if (auto *p = dynamic_cast<Protocol *>(delegate))
        (p->*Operation)(argument.value<Argument>());
}

template <typename Protocol, typename Argument, void (Protocol::*Operation)(const Argument &)>
constexpr YXPEventOperation operation{&adopts<Protocol>, &deliver<Protocol, Argument, Operation>};

// The call-detail operation belongs to no protocol: every delegate has it.
constexpr YXPEventOperation callCDROperation{
    [](YXPDelegate *) { return true; },
    [](YXPDelegate *delegate, const QVariant &argument) { delegate->callCDREvent(argument.value<QVariantMap>()); }};

constexpr YXPEventOperation resetOperation{&adopts<YXPConnectionEventsDelegate>, [](YXPDelegate *delegate, const QVariant &) {
                                               if (auto *p = dynamic_cast<YXPConnectionEventsDelegate *>(delegate))
                                                   p->reset();
                                           }};

struct Entry {
    YXPEventSelector selector;
    const char *methodName;
};

// clang-format off
#define YXP_EVENT(Protocol, Argument, op, name) {&operation<Protocol, Argument, &Protocol::op>, name}
// clang-format on

const Entry entries[] = {
    // Call
    YXP_EVENT(YXPCallEventsDelegate, QVariantMap, receiveCallState, "yxp.v30.events.call.receiveCallState"),
    YXP_EVENT(YXPCallEventsDelegate, QVariantMap, newMessageWaitingIndicationEvent,
              "yxp.v30.events.call.newMessageWaitingIndicationEvent"),
    YXP_EVENT(YXPCallEventsDelegate, QVariantMap, callChangesIDEvent, "yxp.v30.events.call.callChangesIdEvent"),
    // CallCDR
    {&callCDROperation, "yxp.v30.events.callcdr.callCdrEvent"},
    // CallList
    YXP_EVENT(YXPCallListEventsDelegate, QVariantMap, newCallListEntry, "yxp.v30.events.callList.newCallListEntry"),
    YXP_EVENT(YXPCallListEventsDelegate, QVariantList, deletedCallListEntries, "yxp.v30.events.callList.deletedCallListEntries"),
    // CCBSCall
    YXP_EVENT(YXPCCBSCallEventsDelegate, QVariantMap, receiveCCBSAccountState, "yxp.v30.events.ccbscall.receiveCcbsAccountState"),
    YXP_EVENT(YXPCCBSCallEventsDelegate, QVariantMap, receiveCCBSCallState, "yxp.v30.events.ccbscall.receiveCcbsCallState"),
    // ConferenceCall
    YXP_EVENT(YXPConferenceCallEventsDelegate, QVariantMap, receiveConferenceCallState,
              "yxp.v30.events.conferencecall.receiveConferenceCallState"),
    // Connection
    {&resetOperation, "yxp.v30.events.connection.reset"},
    // Fax
    YXP_EVENT(YXPFaxEventsDelegate, QVariantMap, receiveFaxState, "yxp.v30.events.fax.receiveFaxState"),
    // FaxList
    YXP_EVENT(YXPFaxListEventsDelagate, QVariantMap, newFaxListEntry, "yxp.v30.events.faxList.newFaxListEntry"),
    YXP_EVENT(YXPFaxListEventsDelagate, QVariantList, deletedFaxListEntries, "yxp.v30.events.faxList.deletedFaxListEntries"),
    YXP_EVENT(YXPFaxListEventsDelagate, QVariantList, movedFaxListEntries, "yxp.v30.events.faxList.movedFaxListEntries"),
    // FMCPhone
    YXP_EVENT(YXPFMCPhoneEventsDelagate, QVariantList, FMCPhonesChangedEvent, "yxp.v30.events.fmcphone.fmcPhonesChangedEvent"),
    // FunctionKey
    YXP_EVENT(YXPFunctionKeyEventsDelegate, QVariantMap, receiveFunctionKeyState,
              "yxp.v30.events.functionKey.receiveFunctionKeyState"),
    YXP_EVENT(YXPFunctionKeyEventsDelegate, QVariantList, functionKeysChanged, "yxp.v30.events.functionKey.functionKeysChanged"),
    YXP_EVENT(YXPFunctionKeyEventsDelegate, QString, functionKeySearchTerminates,
              "yxp.v30.events.functionKey.functionKeySearchTerminates"),
    // Group
    YXP_EVENT(YXPGroupEventsDelegate, QVariantList, groupSettingsChanged, "yxp.v30.events.group.groupSettingsChanged"),
    // MonitorList
    YXP_EVENT(YXPMonitorListEventsDelegate, QVariantMap, newMonitorListEntry, "yxp.v30.events.monitorList.newMonitorListEntry"),
    YXP_EVENT(YXPMonitorListEventsDelegate, QVariantList, deletedMonitorListEntries,
              "yxp.v30.events.monitorList.deletedMonitorListEntries"),
    // Phone
    YXP_EVENT(YXPPhoneEventsDelegate, QVariantMap, newSoftPhoneRegisteredEvent,
              "yxp.v30.events.phone.newSoftPhoneRegisteredEvent"),
    YXP_EVENT(YXPPhoneEventsDelegate, QVariantList, phonesChangedEvent, "yxp.v30.events.phone.phonesChangedEvent"),
    YXP_EVENT(YXPPhoneEventsDelegate, QString, primaryPhoneChangedEvent, "yxp.v30.events.phone.primaryPhoneChangedEvent"),
    // Redirect
    YXP_EVENT(YXPRedirectEventsDelegate, QVariantList, redirectSettingsChanged,
              "yxp.v30.events.redirect.redirectSettingsChanged"),
    // System
    YXP_EVENT(YXPSystemEventsDelegate, QVariantMap, receiveGlobalLineConfigChange,
              "yxp.v30.events.system.receiveGlobalLineConfigChange"),
    // UserState
    YXP_EVENT(YXPUserStateEventsDelegate, QVariantMap, userStateChanged, "yxp.v30.events.userState.userStateChanged"),
    // VoicemailList
    YXP_EVENT(YXPVoicemailListEventsDelegate, QVariantMap, newVoicemailListEntry,
              "yxp.v30.events.voicemailList.newVoicemailListEntry"),
    YXP_EVENT(YXPVoicemailListEventsDelegate, QVariantList, deletedVoicemailListEntries,
              "yxp.v30.events.voicemailList.deletedVoicemailListEntries"),
    YXP_EVENT(YXPVoicemailListEventsDelegate, QVariantList, movedVoicemailListEntries,
              "yxp.v30.events.voicemailList.movedVoicemailListEntries"),
};

#undef YXP_EVENT

} // namespace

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
