#pragma once

#include "Error.h"
#include "YXPEventDelegates.h" // the common base and the event protocols, generated from events.table

class XMPPYXPModule;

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
