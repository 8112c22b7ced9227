/*
 * Ties a check box to a settings key in both directions.
 */
#include "TVXSettingsControls.h"

#include "Settings.h"

#include <QCheckBox>

QCheckBox *tvx_settingsCheckBox(const QString &title, Settings *settings, const char *key, QWidget *parent)
{
    auto *box = new QCheckBox(title, parent);
    const QString name = QString::fromLatin1(key);
    box->setChecked(settings->boolForKey(name));
    QObject::connect(box, &QCheckBox::toggled, settings, [settings, name](bool on) {
        // Setting the box from a settings change emits toggled() again; this comparison keeps that
        // from writing the same value back.
        if (settings->boolForKey(name) != on)
            settings->setValue(name, on);
    });
    // With the box as context, the connection ends when the box is destroyed.
    QObject::connect(settings, &Settings::valueChanged, box, [box, settings, name](const QString &changed) {
        if (changed == name)
            box->setChecked(settings->boolForKey(name));
    });
    return box;
}
