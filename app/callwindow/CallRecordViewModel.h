#pragma once

#include "CallProtocol.h"

#include <QObject>

// A part of a call window that, for now, only follows the record of the call it works on; the views of such a part
// come on top of its model.
//
// Main thread only.
class CallRecordViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap call READ call WRITE setCall NOTIFY callChanged)
public:
    explicit CallRecordViewModel(const CallRecord &call, QObject *parent = nullptr) : QObject(parent), m_call(call) {}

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
