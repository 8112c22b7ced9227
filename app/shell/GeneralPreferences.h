#pragma once

#include "SettingsKeys.h"
#include "URLSchemeHandlers.h"

#include <QKeySequenceEdit>
#include <QWidget>
#include <optional>

class QComboBox;
class QPushButton;
class Settings;

// Records one global shortcut into its settings key (an archived SettingsKeys::Shortcut); the key's change makes
// the application bind it (GlobalShortcuts). Clearing the field removes the shortcut.
class ShortcutRecorder : public QKeySequenceEdit {
    Q_OBJECT
public:
    ShortcutRecorder(Settings *settings, const char *key, QWidget *parent = nullptr);
    QString key() const { return m_key; }

    // The shortcut of a key sequence's first key, and back; none for an empty sequence.
    static std::optional<SettingsKeys::Shortcut> shortcut(const QKeySequence &sequence);
    // Whether a non-empty sequence's first key may be grabbed for the whole desktop.
    static bool canBeGlobal(const QKeySequence &sequence);

private:
    void load();
    void store();

    Settings *m_settings;
    QString m_key;
};

// The "General" pane: the application that opens tel: and callto: links, the four global shortcuts, start at
// login (AutoStart, which adds or removes the autostart entry at once). Main thread.
class GeneralPreferences : public QWidget {
    Q_OBJECT
public:
    explicit GeneralPreferences(Settings *settings, QWidget *parent = nullptr);

    QComboBox *defaultForCallsPopUpButton() const { return m_defaultForCallsPopUpButton; }
    ShortcutRecorder *callWindowShortcutView() const { return m_shortcutViews[0]; }
    ShortcutRecorder *acceptCallShortcutView() const { return m_shortcutViews[1]; }
    ShortcutRecorder *hangupCallShortcutView() const { return m_shortcutViews[2]; }
    ShortcutRecorder *functionKeySearchShortcutView() const { return m_shortcutViews[3]; }

    // Lists the handlers of tel: links, keeping the selection, and asks which is the default one (unless it is
    // being asked already); the answer selects it when it comes.
    void menuNeedsUpdate();
    // Makes the selected application the handler of tel: and callto: links (in the background).
    void setDefaultForCalls();
    // Opens the desktop's keyboard settings.
    void openSystemPreferences();

    // How xdg-mime runs (tests).
    void setRunner(URLSchemeHandlers::Runner runner) { m_runner = std::move(runner); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void autoStartChanged();
    void selectDefaultForCalls(const QString &desktopID);

    Settings *m_settings;
    QComboBox *m_defaultForCallsPopUpButton;
    ShortcutRecorder *m_shortcutViews[4];
    URLSchemeHandlers::Runner m_runner = URLSchemeHandlers::run;
    bool m_querying = false;
    // Counts the choices made; a query's answer older than the last choice is stale.
    int m_choices = 0;
};

// Starts the first of the desktop's settings programs that runs (each an argument list); false when none does.
bool openDesktopSettings(const QList<QStringList> &commands);
