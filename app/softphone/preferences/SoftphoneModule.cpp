#include "SoftphoneModule.h"

#include "ClientContext.h"
#include "ConnectionManager.h"
#include "SoftPhonePreferences.h"
#include "SoftphoneServices.h"
#include "TVXAlertSound.h"
#include "TVXRinger.h"
#include "TVXSIPController.h"
#include "TVXSound.h"

namespace {

// The alert sounds (the chat's) come from the ringer's sound folders. Without a sound output none is made to play:
// an alert is taken and not played (that there is no output is said once), a preview does not start.
class RingerAlertSounds : public TVXAlertSoundLibrary {
public:
    QStringList soundFolders() const override { return TVXRinger::soundFolders(); }
    bool play(const QString &path) const override { return !canPlay() || TVXAlertSoundLibrary::play(path); }
    std::unique_ptr<TVXAlertSoundPlayback> playStoppable(const QString &path) const override
    {
        return canPlay() ? TVXAlertSoundLibrary::playStoppable(path) : nullptr;
    }

private:
    static bool canPlay() { return TVXSound::hasOutput().value_or(true); }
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

void SoftphoneModule::start(ClientContext &)
{
    // Whether sounds can play is learnt now, before the first sound asks (its connection to the sound server comes
    // after the first window).
    TVXSound::hasOutput();
}
