#include "SoftphoneModule.h"

#include "ClientContext.h"
#include "ConnectionManager.h"
#include "SoftPhonePreferences.h"
#include "SoftphoneServices.h"
#include "TVXSIPController.h"

void SoftphoneModule::install(ClientContext &context)
{
    SoftphoneServices::install();
    context.registerPreferencesPane(QStringLiteral("SoftPhone"), [&context]() -> QWidget * {
        return new SoftPhonePreferences(context.settings(), context.service<TVXSIPController>(), context.connectionManager());
    });
}
