#pragma once

#include "ClientModule.h"

#include <QList>
#include <QPointer>

class TVXListViewController;

// The lists' module: the call, voicemail and fax list windows, the redirect settings window and the Mobrix
// phones window (each a TVXListWindowController made on first use and kept by the shell's window setups), and the
// redirect settings' holder as the program's RedirectSettingsControllerProtocol, which the quick access bar's
// redirect part lists and switches. At start the holder follows the connection. Its action "ResetLists" (another
// user logs in) empties the list windows made so far.
class ListsModule : public ClientModule {
public:
    const char *name() const override { return "lists"; }
    void install(ClientContext &context) override;
    void start(ClientContext &context) override;

private:
    QList<QPointer<TVXListViewController>> m_lists;
};
