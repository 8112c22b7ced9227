#pragma once

#include "CallProtocol.h"

#include <QObject>

// The tab area of a call window, under its tiles: the call it works on (the window's call, or its consultation call
// while that one is in front). The buttons and tabs that act on it come on top of this model.
//
// Main thread only.
class CallTabsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap call READ call WRITE setCall NOTIFY callChanged)
public:
    explicit CallTabsViewModel(const CallRecord &call, QObject *parent = nullptr) : QObject(parent), m_call(call) {}

    CallRecord call() const { return m_call; }
    void setCall(const CallRecord &call)
    {
        m_call = call;
        emit callChanged();
    }

signals:
    void callChanged();

private:
    CallRecord m_call;
};
