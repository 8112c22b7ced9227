#pragma once

#include <QString>

class QCheckBox;
class QWidget;
class Settings;

// Controls bound to a settings key: they show the key's value, write the user's changes, and follow changes made
// elsewhere. Main thread only.

// A check box for a Boolean key.
QCheckBox *tvx_settingsCheckBox(const QString &title, Settings *settings, const char *key, QWidget *parent = nullptr);
