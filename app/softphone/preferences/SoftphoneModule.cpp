#include "SoftphoneModule.h"

#include "ClientContext.h"
#include "ConnectionManager.h"
#include "SoftPhonePreferences.h"
#include "SoftphoneServices.h"
#include "TVXAlertSound.h"
#include "TVXRinger.h"
#include "TVXSIPController.h"

namespace {

// The alert sounds (the chat's) come from the ringer's sound folders.
class RingerAlertSounds : public TVXAlertSoundLibrary {
public:
    QStringList soundFolders() const override { return TVXRinger::soundFolders(); }
};

} // namespace

void SoftphoneModule::install(ClientContext &context)
{
    SoftphoneServices::install();
    context.adoptService<TVXAlertSoundLibrary>(std::make_unique<RingerAlertSounds>());
    context.registerPreferencesPane(QStringLiteral("SoftPhone"), [&context]() -> QWidget * {
        return new SoftPhonePreferences(context.settings(), context.service<TVXSIPController>(), context.connectionManager());
    });
}
