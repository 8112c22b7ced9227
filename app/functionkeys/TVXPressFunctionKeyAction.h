#pragma once

class QWidget;

// What takes a key press sent up the widget chain (the function-keys window).
class TVXPressFunctionKeyActionProtocol {
public:
    virtual ~TVXPressFunctionKeyActionProtocol() = default;
    virtual void pressFunctionKey(QWidget *sender) = 0;
};

// Sends the press from sender to the first widget above it (itself included) that takes it; true when one did.
bool TVXSendPressFunctionKey(QWidget *sender);
