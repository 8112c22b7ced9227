#pragma once

#include <QWidget>

class Settings;

// The "Event" pane: which events become desktop notifications (the switches read at each event), and a way into
// the desktop's notification settings. Main thread.
class EventPreferences : public QWidget {
    Q_OBJECT
public:
    explicit EventPreferences(Settings *settings, QWidget *parent = nullptr);
    // Opens the desktop's notification settings.
    void openSystemPreferences();
};
