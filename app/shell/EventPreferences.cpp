/*
 * Builds a settings pane from a table of labels and setting keys, one check box for each row, with
 * a button below that starts the desktop's own notification settings. The pane keeps no pointer to
 * the settings; each check box is handed the settings and its key.
 */
#include "EventPreferences.h"

#include "GeneralPreferences.h"
#include "Localization.h"
#include "SettingsKeys.h"
#include "TVXSettingsControls.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

EventPreferences::EventPreferences(Settings *settings, QWidget *parent) : QWidget(parent)
{
    setWindowTitle(TVXLocalizedString(QStringLiteral("Event")));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(new QLabel(tr("Show a notification for:"), this));
    // The order of the rows is the order on screen. A further switch needs only a row here with
    // its label and settings key.
    const std::pair<QString, const char *> switches[] = {
        {tr("Missed calls"), SettingsKeys::ShowMissedCallNotification},
        {tr("New chat messages"), SettingsKeys::ShowNewChatMessageNotification},
        {tr("Faxes sent"), SettingsKeys::ShowFaxSuccessfullNotification},
        {tr("Faxes not sent"), SettingsKeys::ShowFaxUnsuccessfullNotification},
        {tr("Changed call redirection"), SettingsKeys::ShowRedirectSettingsChangedNotification},
        {tr("Connection established"), SettingsKeys::ShowConnectionEstablishedNotification},
        {tr("Connection closed"), SettingsKeys::ShowConnectionTerminatedNotification},
        {tr("Wrong user name or password"), SettingsKeys::ShowWrongUsernamePasswordNotification},
        {tr("Other errors and a lost connection"), SettingsKeys::ShowErrorMessageNotification},
    };
    for (const auto &[title, key] : switches)
        layout->addWidget(tvx_settingsCheckBox(title, settings, key, this));
    auto *open = new QPushButton(tr("Notification Settings…"), this);
    QObject::connect(open, &QPushButton::clicked, this, [this] { openSystemPreferences(); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(open);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    // The stretch at the end takes up spare height, so the check boxes and the button stay
    // together at the top.
    layout->addStretch();
}

void EventPreferences::openSystemPreferences()
{
    // Each entry is a program followed by its arguments, and the first that starts ends the
    // search. Where gnome-control-center is not installed, systemsettings is tried next with
    // kcm_notifications.
    openDesktopSettings({{QStringLiteral("gnome-control-center"), QStringLiteral("notifications")},
                         {QStringLiteral("systemsettings"), QStringLiteral("kcm_notifications")},
                         {QStringLiteral("xfce4-notifyd-config")}});
}
