/*
 * Holds the general settings pane and the key field it uses for global shortcuts. Each
 * ShortcutRecorder moves one shortcut between its field and the settings: store() runs when
 * editing ends, load() whenever the setting changes. The pane refills its list of call
 * applications each time it is shown and asks for the current default in the background, while a
 * choice by the user is passed on at once. The counter m_choices and the flag m_querying keep the
 * late answers in order.
 */
#include "GeneralPreferences.h"

#include "GlobalShortcuts.h"
#include "Localization.h"
#include "Log.h"
#include "LogSite.h"
#include "LoginItems.h"
#include "Settings.h"
#include "TVXSettingsControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The first scheme stands for both when handlers are listed and the default is queried; a choice
// is set for both.
const QStringList CallSchemes{QStringLiteral("tel"), QStringLiteral("callto")};

} // namespace

// Tries the commands in order and stops at the first that starts. Each must hold at least the
// program name, as first() needs an element. True means that the process was started, not that it
// showed the wanted page.
bool openDesktopSettings(const QList<QStringList> &commands)
{
    for (const QStringList &command : commands) {
        if (QProcess::startDetached(command.first(), command.mid(1)))
            return true;
    }
    TVX_LOG_INFO("No desktop settings program could be started.");
    return false;
}

ShortcutRecorder::ShortcutRecorder(Settings *settings, const char *key, QWidget *parent)
    : QKeySequenceEdit(parent), m_settings(settings), m_key(QString::fromLatin1(key))
{
    load();
    QObject::connect(this, &QKeySequenceEdit::editingFinished, this, &ShortcutRecorder::store);
    // No loop comes from this: load() only sets the field, and setting a sequence from code does
    // not emit editingFinished, so store() is not run by it.
    QObject::connect(settings, &Settings::valueChanged, this, [this](const QString &changed) {
        if (changed == m_key)
            load();
    });
}

// Splits the first key of the sequence into the key code and modifier flags of the stored form; an
// empty sequence gives none. Meta+Shift+D becomes the key code of D with CommandKeyFlag and
// ShiftKeyFlag, and Ctrl becomes ControlKeyFlag rather than CommandKeyFlag.
std::optional<SettingsKeys::Shortcut> ShortcutRecorder::shortcut(const QKeySequence &sequence)
{
    if (sequence.isEmpty())
        return std::nullopt;
    const int combination = sequence[0];
    SettingsKeys::Shortcut shortcut;
    shortcut.keyCode = combination & ~int(Qt::KeyboardModifierMask);
    if (combination & Qt::META)
        shortcut.modifierFlags |= SettingsKeys::CommandKeyFlag;
    if (combination & Qt::SHIFT)
        shortcut.modifierFlags |= SettingsKeys::ShiftKeyFlag;
    if (combination & Qt::ALT)
        shortcut.modifierFlags |= SettingsKeys::OptionKeyFlag;
    if (combination & Qt::CTRL)
        shortcut.modifierFlags |= SettingsKeys::ControlKeyFlag;
    return shortcut;
}

void ShortcutRecorder::load()
{
    // A setting that is absent or cannot be unarchived empties the field.
    const auto stored = SettingsKeys::unarchiveShortcut(m_settings->value(m_key));
    const QKeySequence sequence = stored ? GlobalShortcuts::keySequence(*stored) : QKeySequence();
    if (sequence != keySequence())
        setKeySequence(sequence);
}

bool ShortcutRecorder::canBeGlobal(const QKeySequence &sequence)
{
    // Grabbed for the whole desktop, a plain key (Space, a letter, Shift and a letter) would be taken from every
    // program: it needs Control, Alt or Super. A function key may stand alone.
    const int combination = sequence[0];
    const int key = combination & ~int(Qt::KeyboardModifierMask);
    // Shift alone does not count: Shift+A is refused, Ctrl+Space and F5 are accepted, and so is
    // Shift+F5, since the key is compared with its modifiers removed.
    return (combination & (Qt::CTRL | Qt::ALT | Qt::META)) || (key >= Qt::Key_F1 && key <= Qt::Key_F35);
}

void ShortcutRecorder::store()
{
    // One key with its modifiers: a sequence of several keys keeps its first.
    const auto recorded = shortcut(keySequence());
    // Emptying the field is how the user removes a shortcut. This test also has to come before
    // canBeGlobal(), which reads the first key without checking that there is one.
    if (!recorded) {
        m_settings->removeObject(m_key);
        return;
    }
    if (!canBeGlobal(keySequence())) {
        // Refused: the field shows the stored shortcut again.
        setKeySequence(QKeySequence());
        load();
        return;
    }
    const QVariant archived = SettingsKeys::archiveShortcut(*recorded);
    if (m_settings->value(m_key) != archived)
        m_settings->setValue(m_key, archived);
    // Needed even when nothing was written, as no change signal can be relied on then: after
    // typing Ctrl+K, Ctrl+D the field must fall back to Ctrl+K, the part that is stored.
    load();
}

GeneralPreferences::GeneralPreferences(Settings *settings, QWidget *parent)
    : QWidget(parent), m_settings(settings), m_defaultForCallsPopUpButton(new QComboBox(this)),
      m_shortcutViews{new ShortcutRecorder(settings, SettingsKeys::CallWindowShortcut, this),
                      new ShortcutRecorder(settings, SettingsKeys::AcceptCallShortcut, this),
                      new ShortcutRecorder(settings, SettingsKeys::HangupCallShortcut, this),
                      new ShortcutRecorder(settings, SettingsKeys::FunctionKeySearchShortcut, this)}
{
    setWindowTitle(TVXLocalizedString(QStringLiteral("General")));
    m_defaultForCallsPopUpButton->setIconSize(QSize(16, 16));
    m_defaultForCallsPopUpButton->setMinimumWidth(260);
    // The activated signal comes only from a choice by the user, not from setCurrentIndex(), so
    // filling the list and selecting the queried default do not set the default again.
    QObject::connect(m_defaultForCallsPopUpButton, QOverload<int>::of(&QComboBox::activated), this,
                     [this] { setDefaultForCalls(); });

    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    form->addRow(tr("Default application for calls:"), m_defaultForCallsPopUpButton);
    form->addRow(QString(), tvx_settingsCheckBox(tr("Start Tolvanex when you log in"), settings, SettingsKeys::AutoStart, this));
    form->addItem(new QSpacerItem(0, 12));
    form->addRow(tr("Open dial window:"), callWindowShortcutView());
    form->addRow(tr("Accept call:"), acceptCallShortcutView());
    form->addRow(tr("Hang up call:"), hangupCallShortcutView());
    form->addRow(tr("Search function keys:"), functionKeySearchShortcutView());
    auto *keyboard = new QPushButton(tr("Keyboard Settings…"), this);
    QObject::connect(keyboard, &QPushButton::clicked, this, [this] { openSystemPreferences(); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(keyboard);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->addStretch();

    // Start at login follows the setting at once, whoever changes it.
    QObject::connect(settings, &Settings::valueChanged, this, [this](const QString &key) {
        if (key == QLatin1String(SettingsKeys::AutoStart))
            autoStartChanged();
    });
}

void GeneralPreferences::autoStartChanged()
{
    LoginItems::followAutoStart(m_settings->boolForKey(SettingsKeys::AutoStart), QCoreApplication::applicationFilePath());
}

void GeneralPreferences::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    menuNeedsUpdate();
}

// Rebuilds the list, keeps the previous selection for the time being, then starts a query whose
// answer selects the actual default. With no handlers the list stays empty and nothing is queried.
void GeneralPreferences::menuNeedsUpdate()
{
    // Read before clear(), which would lose it.
    const QString shown = m_defaultForCallsPopUpButton->currentData().toString();
    m_defaultForCallsPopUpButton->clear();
    const QList<URLSchemeHandlers::Handler> handlers = URLSchemeHandlers::handlers(CallSchemes.first());
    if (handlers.isEmpty())
        return;
    for (const URLSchemeHandlers::Handler &handler : handlers)
        m_defaultForCallsPopUpButton->addItem(handler.icon, handler.name, handler.desktopID);
    // The first item added to an empty combo box becomes the current one; without this the box
    // would show that item until the answer arrives.
    selectDefaultForCalls(shown);
    // One query at a time: if the pane is shown again meanwhile, the pending answer selects in the
    // newly filled list.
    if (m_querying)
        return;
    // Set before the call, so that a callback run from within it would still leave the flag
    // cleared.
    m_querying = true;
    const QPointer<GeneralPreferences> self(this);
    // The number of choices made so far marks the age of the query. If it is 2 here and the user
    // picks an application before the answer, m_choices is 3 and the answer no longer moves the
    // selection.
    const int choices = m_choices;
    URLSchemeHandlers::queryDefaultHandler(
        CallSchemes.first(),
        [self, choices, site = TVX_LOG_SITE](const QString &desktopID) {
            if (!self)
                return;
            // Cleared whether or not the answer is still wanted; otherwise the pane would not
            // query again when next shown.
            self->m_querying = false;
            site.logInfo("The default handler of tel: links is \"{}\".", desktopID);
            if (choices == self->m_choices)
                self->selectDefaultForCalls(desktopID);
        },
        m_runner);
}

void GeneralPreferences::selectDefaultForCalls(const QString &desktopID)
{
    const int index = m_defaultForCallsPopUpButton->findData(desktopID);
    // findData() gives -1 for an application that is not in the list, and the selection then stays
    // as it is.
    if (index >= 0)
        m_defaultForCallsPopUpButton->setCurrentIndex(index);
}

void GeneralPreferences::setDefaultForCalls()
{
    const QString desktopID = m_defaultForCallsPopUpButton->currentData().toString();
    if (desktopID.isEmpty())
        return;
    // Counted before the request starts, so the answer of a query already running cannot put the
    // old default back in the box.
    ++m_choices;
    URLSchemeHandlers::setDefaultHandler(
        desktopID, CallSchemes,
        [desktopID, site = TVX_LOG_SITE](bool made) {
            if (made)
                site.logInfo("Made \"{}\" the handler of tel: and callto: links.", desktopID);
        },
        m_runner);
}

void GeneralPreferences::openSystemPreferences()
{
    // The same fallback order as for the notification settings, here with each desktop's keyboard
    // page.
    openDesktopSettings({{QStringLiteral("gnome-control-center"), QStringLiteral("keyboard")},
                         {QStringLiteral("systemsettings"), QStringLiteral("kcm_keys")},
                         {QStringLiteral("xfce4-keyboard-settings")}});
}
