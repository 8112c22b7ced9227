/*
 * Connects four shortcuts from the settings to what the program does with them, either directly or
 * through signals. bind() must come before open(), which does nothing until the GlobalShortcuts
 * object exists. The action methods are public, so other parts of the interface can trigger the
 * same behaviour without a key press.
 */
#include "KeyboardShortcuts.h"

#include "DesktopActions.h"
#include "GlobalShortcuts.h"
#include "SettingsKeys.h"
#include "SoftphoneSwitch.h"

#include <QApplication>

KeyboardShortcuts::KeyboardShortcuts(Settings *settings, SoftphoneSwitch *softphone, QObject *parent)
    : QObject(parent), m_settings(settings), m_softphone(softphone)
{
}

void KeyboardShortcuts::bind()
{
    // A second set of bindings would compete for the same keys.
    if (m_globalShortcuts)
        return;
    m_globalShortcuts = new GlobalShortcuts(m_settings, this);
    m_globalShortcuts->bind(QLatin1String(SettingsKeys::CallWindowShortcut), [this] { openNewCallWindow(); });
    m_globalShortcuts->bind(QLatin1String(SettingsKeys::AcceptCallShortcut), [this] { acceptCall(); });
    m_globalShortcuts->bind(QLatin1String(SettingsKeys::HangupCallShortcut), [this] { hangupCall(); });
    m_globalShortcuts->bind(QLatin1String(SettingsKeys::FunctionKeySearchShortcut), [this] { searchFunctionKeys(); });
}

void KeyboardShortcuts::open()
{
    if (m_globalShortcuts)
        m_globalShortcuts->open();
}

void KeyboardShortcuts::openNewCallWindow()
{
    DesktopActions::activateFrontWindow();
    emit newCallWindowRequested();
}

void KeyboardShortcuts::searchFunctionKeys()
{
    DesktopActions::activateFrontWindow();
    emit functionKeySearchRequested();
}

void KeyboardShortcuts::acceptCall()
{
    DesktopActions::activateFrontWindow();
    if (!m_softphone->answerRingingCall())
        QApplication::beep();
}

void KeyboardShortcuts::hangupCall()
{
    // The order matters: the hang-up goes to the focused window, so the program's window is
    // brought forward first.
    DesktopActions::activateFrontWindow();
    DesktopActions::hangUpFocused(this);
}
