#include "FunctionKeysModule.h"

#include "ClientContext.h"
#include "Log.h"
#include "TVXConsultTabFunctionKeys.h"
#include "TVXFunctionKeyController.h"
#include "TVXFunctionKeysWindowController.h"
#include "TVXQuickAccessBarViewController.h"
#include "TVXQuickAccessBarWindowController.h"

#include <QCoreApplication>

namespace {

// The quick access bar window's bar is this subsystem's.
class FunctionKeysBar : public TVXQuickAccessBarViewProvider {
public:
    QWidget *makeQuickAccessBarView() override { return TVXQuickAccessBarViewController::makeBar(); }
};

} // namespace

void FunctionKeysModule::install(ClientContext &context)
{
    const QString identifier = QString::fromLatin1(TVXFunctionKeysWindowController::Identifier);
    context.registerWindow({identifier, QStringLiteral("FunctionKeysWindow"),
                            QCoreApplication::translate("FunctionKeysModule", "Function Keys"),
                            [] { return new TVXFunctionKeysWindowController; }});
    // The function-key search (its shortcut) opens the keys' window with its search field focused.
    context.setAction(QString::fromLatin1(SearchFunctionKeysAction), [&context, identifier] {
        if (auto *window = qobject_cast<TVXFunctionKeysWindowController *>(context.window(identifier))) {
            window->showWithSearchFieldFocused();
            TVX_LOG_INFO("The function-keys window shows with its search field focused.");
        }
    });
    // The quick access bar is the bar window's content.
    context.adoptService<TVXQuickAccessBarViewProvider>(std::make_unique<FunctionKeysBar>());
    // The call windows' conference and consultation tabs offer the user's function keys.
    TVXInstallConsultTabFunctionKeys();
}

// The function keys follow the connection from launch on, so that the first login already fetches them.
void FunctionKeysModule::start(ClientContext &)
{
    TVX_LOG_INFO("Starting function keys");
    TVXFunctionKeyController::shared();
}
