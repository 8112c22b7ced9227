/*
 * Sets up user notifications on the context, then gives it a DesktopEffects service that beeps
 * through QApplication, its second value left empty.
 */
#include "ShellModule.h"

#include "ClientContext.h"
#include "ShellServices.h"
#include "TVXUserNotificationController.h"

#include <QApplication>

void ShellModule::install(ClientContext &context)
{
    TVXUserNotificationController::install(context);
    TVXRegisterUserNotificationProviders(context);
    context.adoptService(std::make_unique<DesktopEffects>(DesktopEffects{[] { QApplication::beep(); }, {}}));
}
