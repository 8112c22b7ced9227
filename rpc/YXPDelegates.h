#pragma once

#include "Error.h"

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

class XMPPYXPModule;

// The common base of every delegate of XMPPYXPModule. A delegate adopts the protocols it serves and
// overrides the operations it wants; the others keep their empty defaults, which is the same as not
// implementing them. Delegates are added with the queue on which they are to be called.
class YXPDelegate {
public:
    virtual ~YXPDelegate() = default;

    // The call-detail event belongs to no protocol.
    virtual void callCDREvent(const QVariantMap &record) {}
};

// The outcome of the module's login sequence.
class XMPPYXPModuleDelegate : public virtual YXPDelegate {
public:
    virtual void xmppYXPModuleDidLogIn(XMPPYXPModule *module) {}
    // error is null when the server answered false without a fault.
    virtual void xmppYXPModuleLoginDidFailWithError(XMPPYXPModule *module, const Error &error) {}
    // The keep-alive was answered false, failed or went unanswered until the next one was due; the module logs in
    // again. error is null when the server answered false without a fault.
    virtual void xmppYXPModuleKeepAliveDidFail(XMPPYXPModule *module, const Error &error) {}
};

class YXPCallEventsDelegate : public virtual YXPDelegate {
public:
    virtual void receiveCallState(const QVariantMap &call) {}
    virtual void newMessageWaitingIndicationEvent(const QVariantMap &info) {}
    virtual void callChangesIDEvent(const QVariantMap &change) {}
};

class YXPCallListEventsDelegate : public virtual YXPDelegate {
public:
    virtual void newCallListEntry(const QVariantMap &entry) {}
    virtual void deletedCallListEntries(const QVariantList &entryIDs) {}
};

class YXPCCBSCallEventsDelegate : public virtual YXPDelegate {
public:
    virtual void receiveCCBSAccountState(const QVariantMap &state) {}
    virtual void receiveCCBSCallState(const QVariantMap &call) {}
};

class YXPConferenceCallEventsDelegate : public virtual YXPDelegate {
public:
    virtual void receiveConferenceCallState(const QVariantMap &participant) {}
};

class YXPConnectionEventsDelegate : public virtual YXPDelegate {
public:
    virtual void reset() {}
};

class YXPFaxEventsDelegate : public virtual YXPDelegate {
public:
    virtual void receiveFaxState(const QVariantMap &fax) {}
};

class YXPFaxListEventsDelagate : public virtual YXPDelegate {
public:
    virtual void newFaxListEntry(const QVariantMap &entry) {}
    virtual void deletedFaxListEntries(const QVariantList &entryIDs) {}
    virtual void movedFaxListEntries(const QVariantList &moved) {}
};

class YXPFMCPhoneEventsDelagate : public virtual YXPDelegate {
public:
    virtual void FMCPhonesChangedEvent(const QVariantList &phones) {}
};

class YXPFunctionKeyEventsDelegate : public virtual YXPDelegate {
public:
    virtual void receiveFunctionKeyState(const QVariantMap &key) {}
    virtual void functionKeysChanged(const QVariantList &keys) {}
    virtual void functionKeySearchTerminates(const QString &searchID) {}
};

class YXPGroupEventsDelegate : public virtual YXPDelegate {
public:
    virtual void groupSettingsChanged(const QVariantList &settings) {}
};

class YXPMonitorListEventsDelegate : public virtual YXPDelegate {
public:
    virtual void newMonitorListEntry(const QVariantMap &entry) {}
    virtual void deletedMonitorListEntries(const QVariantList &entryIDs) {}
};

class YXPPhoneEventsDelegate : public virtual YXPDelegate {
public:
    virtual void newSoftPhoneRegisteredEvent(const QVariantMap &registration) {}
    virtual void phonesChangedEvent(const QVariantList &phoneIDs) {}
    virtual void primaryPhoneChangedEvent(const QString &phoneID) {}
};

class YXPRedirectEventsDelegate : public virtual YXPDelegate {
public:
    virtual void redirectSettingsChanged(const QVariantList &settings) {}
};

class YXPSystemEventsDelegate : public virtual YXPDelegate {
public:
    virtual void receiveGlobalLineConfigChange(const QVariantMap &configuration) {}
};

class YXPUserStateEventsDelegate : public virtual YXPDelegate {
public:
    virtual void userStateChanged(const QVariantMap &state) {}
};

class YXPVoicemailListEventsDelegate : public virtual YXPDelegate {
public:
    virtual void newVoicemailListEntry(const QVariantMap &entry) {}
    virtual void deletedVoicemailListEntries(const QVariantList &entryIDs) {}
    virtual void movedVoicemailListEntries(const QVariantList &moved) {}
};
