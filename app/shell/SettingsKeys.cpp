/*
 * Supplies the fallback values of the settings, converts shortcuts to and from their stored form,
 * and brings older stored settings up to date. Defaults are only registered, whereas
 * updateSettings() writes and removes stored values. Its shortcut step leads from the old modifier
 * bits through modifierFlagsFromHotKeyModifiers() and archiveShortcut() to the map that
 * unarchiveShortcut() reads later.
 */
#include "SettingsKeys.h"

#include "Settings.h"

namespace SettingsKeys {

// CallWindowShortcut has no entry on purpose of its reader: ProgramMenu::updateNewCallShortcut()
// takes an invalid value to mean that no shortcut is stored.
QVariantMap registeredDefaults()
{
    return {
        {ServerPort, 5222},
        {SavePassword, true},
        {AutoLogin, true},
        {AllowInvalidCertificates, false},
        {SplashScreen, true},
        {UIElement, false},
        {DisconnectOnFastUserSwitching, true},
        {UseBlackIcon, false},
        {DebugEnabled, false},
        {SIPEnabled, true},
        // The ring tone the program ships, so that calls ring before the user chooses a tone.
        {RingTone, QStringLiteral("Ringing")},
        {InternalRingTone, QStringLiteral("Ringing")},
        {SIPSPort, 5061},
        {SIPNATType, 0},
        {OpusEnabled, true},
        {SelectSoftPhoneAsPrimaryPhoneOnLogin, false},
        {UseDefaultInputDevice, true},
        {UseDefaultOutputDevice, true},
        {UseDefaultRingtoneDevice, true},
        {ShowMissedCallNotification, true},
        {ShowNewChatMessageNotification, true},
        {ShowFaxSuccessfullNotification, true},
        {ShowFaxUnsuccessfullNotification, true},
        {ShowConnectionEstablishedNotification, false},
        {ShowConnectionTerminatedNotification, false},
        {ShowWrongUsernamePasswordNotification, true},
        {ShowErrorMessageNotification, true},
        {ShowRedirectSettingsChangedNotification, true},
        {OpenCallManagerForIncomingCall, true},
        {OpenCallManagerForOutgoingCall, true},
        {OpenCallManagerForCallsOnLaunch, true},
        {CloseCallManagerOnHangup, true},
        {CloseCallManagerOnMissedCall, true},
        {CallManagerStayOnTop, false},
        {MessageReceivedSound, QStringLiteral("Glass")},
        {MessageArchiving, true},
        {ReplaceEmoticons, true},
        {AutomaticAwayOnInactivity, false},
        {AutomaticAwayInactivityDuration, 10},
        {AutomaticAwayOnScreensaver, false},
        {AutomaticAwayOnScreenLock, false},
        {AutomaticAwayOnCalendarEvent, false},
        {QuickAccessBarWindowVisible, true},
        {QABButtonsShowText, true},
        {VXQABDialViewControllerHidden, false},
        {VXQABRedirectViewControllerHidden, false},
        {VXQABButtonsViewControllerHidden, false},
        {VXQABLogoViewControllerHidden, false},
        {KM9InactiveFunctionKeyAlwaysOn, false},
    };
}

void setupUserDefaults(Settings *settings)
{
    settings->registerDefaults(registeredDefaults());
}

// Tests each known bit by itself and collects its counterpart. Example: 0x300 holds 0x100 and
// 0x200, which become 0x100000 and 0x20000, together 0x120000.
quint64 modifierFlagsFromHotKeyModifiers(quint64 modifiers)
{
    static constexpr std::pair<quint64, quint64> bits[] = {
        {0x100, CommandKeyFlag},  {0x200, ShiftKeyFlag},       {0x800, OptionKeyFlag},
        {0x1000, ControlKeyFlag}, {0x800000, FunctionKeyFlag},
    };
    quint64 flags = 0;
    for (const auto &[from, to] : bits)
        if (modifiers & from)
            flags |= to;
    return flags;
}

QVariant archiveShortcut(const Shortcut &shortcut)
{
    // unarchiveShortcut() reads these same two names, and shortcuts already stored carry them, so
    // they must not change on one side alone.
    return QVariantMap{{QStringLiteral("keyCode"), shortcut.keyCode},
                       {QStringLiteral("modifierFlags"), QVariant::fromValue<qulonglong>(shortcut.modifierFlags)}};
}

std::optional<Shortcut> unarchiveShortcut(const QVariant &value)
{
    // A value that is not a map converts to an empty one and so gives nullopt. Only keyCode is
    // required; missing modifierFlags read as 0, a shortcut without modifiers.
    const QVariantMap map = value.toMap();
    if (!map.contains(QStringLiteral("keyCode")))
        return std::nullopt;
    return Shortcut{map.value(QStringLiteral("keyCode")).toInt(), map.value(QStringLiteral("modifierFlags")).toULongLong()};
}

void updateSettings(Settings *settings)
{
    if (settings->contains(CallHotKey)) {
        const QVariantMap hotKey = settings->value(CallHotKey).toMap();
        const Shortcut shortcut{hotKey.value(QStringLiteral("keyCode")).toInt(),
                                modifierFlagsFromHotKeyModifiers(hotKey.value(QStringLiteral("modifiers")).toULongLong())};
        // Written before the old key is removed, so a stop between the two steps loses nothing and
        // the next launch converts again. Once CallHotKey is gone, this branch is skipped.
        settings->setValue(CallWindowShortcut, archiveShortcut(shortcut));
        settings->removeObject(CallHotKey);
    }
    if (!settings->contains(InternalRingTone)) {
        const QVariant ringTone = settings->value(RingTone);
        // Without a ring tone to copy, nothing is stored.
        if (ringTone.isValid())
            settings->setValue(InternalRingTone, ringTone.toString());
    }
}

} // namespace SettingsKeys
