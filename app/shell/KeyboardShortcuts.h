#pragma once

#include <QObject>

class GlobalShortcuts;
class Settings;
class SoftphoneSwitch;

// The program's four global keyboard shortcuts (new call window, accept call, hang up, function-key search), each
// bound to the setting that holds its keys, and what they do; the tray menu's New Call… and Accept Call do the
// same. Each brings the program's front window forward first. The dial window and the function keys answer the
// requests below.
//
// Lives on the main thread.
class KeyboardShortcuts : public QObject {
    Q_OBJECT
public:
    KeyboardShortcuts(Settings *settings, SoftphoneSwitch *softphone, QObject *parent = nullptr);

    // Binds the four shortcuts (once); open() grabs their keys where X11 runs, on a connection of their own.
    void bind();
    void open();
    GlobalShortcuts *globalShortcuts() const { return m_globalShortcuts; }

    void openNewCallWindow();
    // Answers the softphone's ringing call; beeps when none rings.
    void acceptCall();
    // Asks the focused window to hang up (see DesktopActions::hangUpFocused).
    void hangupCall();
    void searchFunctionKeys();

signals:
    void newCallWindowRequested();
    void functionKeySearchRequested();

private:
    Settings *m_settings;
    SoftphoneSwitch *m_softphone;
    GlobalShortcuts *m_globalShortcuts = nullptr;
};
