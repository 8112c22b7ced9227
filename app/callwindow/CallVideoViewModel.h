#pragma once

#include "CallProtocol.h"

#include <QObject>

// The video area of a call window: the call whose video it shows. The video views come on top of this model.
//
// Main thread only.
class CallVideoViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap call READ call WRITE setCall NOTIFY callChanged)
public:
    explicit CallVideoViewModel(const CallRecord &call, QObject *parent = nullptr) : QObject(parent), m_call(call) {}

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
