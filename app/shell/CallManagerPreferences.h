#pragma once

#include <QWidget>

class Settings;

// The "CallManager" pane: when call windows open and close, and whether they stay on top. Main thread.
class CallManagerPreferences : public QWidget {
    Q_OBJECT
public:
    explicit CallManagerPreferences(Settings *settings, QWidget *parent = nullptr);
};
