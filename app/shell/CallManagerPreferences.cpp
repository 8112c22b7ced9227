/*
 * Builds a settings pane of check boxes: one captioned group for opening call windows, one for
 * closing them, and a box of its own for staying on top. Each box is given the settings store and
 * its key as it is made, so the pane keeps no pointers to them and has no loading or saving code
 * of its own.
 */
#include "CallManagerPreferences.h"

#include "Localization.h"
#include "SettingsKeys.h"
#include "TVXSettingsControls.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

// Everything added gets this pane as its parent, so Qt deletes it together with the pane.
CallManagerPreferences::CallManagerPreferences(Settings *settings, QWidget *parent) : QWidget(parent)
{
    setWindowTitle(TVXLocalizedString(QStringLiteral("CallManager")));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(new QLabel(tr("Open a call window:"), this));
    layout->addWidget(
        tvx_settingsCheckBox(tr("For incoming calls"), settings, SettingsKeys::OpenCallManagerForIncomingCall, this));
    layout->addWidget(
        tvx_settingsCheckBox(tr("For outgoing calls"), settings, SettingsKeys::OpenCallManagerForOutgoingCall, this));
    layout->addWidget(tvx_settingsCheckBox(tr("For calls in progress at launch"), settings,
                                           SettingsKeys::OpenCallManagerForCallsOnLaunch, this));
    layout->addSpacing(8);
    layout->addWidget(new QLabel(tr("Close a call window:"), this));
    layout->addWidget(tvx_settingsCheckBox(tr("When the call ends"), settings, SettingsKeys::CloseCallManagerOnHangup, this));
    layout->addWidget(tvx_settingsCheckBox(tr("When the call is missed (a notification shows it)"), settings,
                                           SettingsKeys::CloseCallManagerOnMissedCall, this));
    layout->addSpacing(8);
    layout->addWidget(tvx_settingsCheckBox(tr("Keep call windows in front of other windows"), settings,
                                           SettingsKeys::CallManagerStayOnTop, this));
    // Takes up the spare height below the boxes, which would otherwise be spread between them in a
    // taller window.
    layout->addStretch();
}
