#include "FunctionKeysModule.h"

#include "ClientContext.h"
#include "Log.h"
#include "LogSite.h"
#include "TVXConsultTabFunctionKeys.h"
#include "TVXContactDetailFunctionKeys.h"
#include "TVXFunctionKeyController.h"
#include "TVXFunctionKeysWindowController.h"
#include "TVXQuickAccessBarViewController.h"
#include "TVXQuickAccessBarWindowController.h"

#include <QCoreApplication>
#include <QPointer>
#include <memory>

namespace {

// The quick access bar window's bar is this subsystem's.
class FunctionKeysBar : public TVXQuickAccessBarViewProvider {
public:
    QWidget *makeQuickAccessBarView() override { return TVXQuickAccessBarViewController::makeBar(); }
};

} // namespace

void FunctionKeysModule::install(ClientContext &context)
{
    // The one owner of the user's function keys (TVXFunctionKeyController::shared() reads it), made at start.
    context.setOwnedServiceFactory<TVXFunctionKeyController>(&TVXFunctionKeyController::make);
    const QString identifier = QString::fromLatin1(TVXFunctionKeysWindowController::Identifier);
    // The window as this module made it (the shell keeps it), for the search action.
    auto made = std::make_shared<QPointer<TVXFunctionKeysWindowController>>();
    context.registerWindow({identifier, QStringLiteral("FunctionKeysWindow"),
                            QCoreApplication::translate("FunctionKeysModule", "Function Keys"), [made] {
                                *made = new TVXFunctionKeysWindowController;
                                return made->data();
                            }});
    // The function-key search (its shortcut) opens the keys' window with its search field focused.
    context.setAction(QString::fromLatin1(SearchFunctionKeysAction), [&context, identifier, made, site = TVX_LOG_SITE] {
        if (context.window(identifier) && *made) {
            (*made)->showWithSearchFieldFocused();
            site.logInfo("The function-keys window shows with its search field focused.");
        }
    });
    // The quick access bar is the bar window's content.
    context.adoptService<TVXQuickAccessBarViewProvider>(std::make_unique<FunctionKeysBar>());
    // The call windows' conference and consultation tabs offer the user's function keys.
    TVXInstallConsultTabFunctionKeys();
    TVXInstallContactDetailFunctionKeys();
}

// The function keys follow the connection from launch on, so that the first login already fetches them.
void FunctionKeysModule::start(ClientContext &)
{
    TVX_LOG_INFO("Starting function keys");
    TVXFunctionKeyController::shared();
}
