#pragma once

#include "CallProtocol.h"

#include <QObject>
#include <QUrl>

// The door camera of a door-intercom call: the address of its still image, taken from the call record. Only http
// and https addresses count (the network layer would read local files, too); anything else gives no address.
//
// Main thread only.
class CallRurerureViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap call READ call WRITE setCall)
    Q_PROPERTY(QUrl URL READ URL NOTIFY URLChanged)
public:
    explicit CallRurerureViewModel(const CallRecord &call, QObject *parent = nullptr);

    CallRecord call() const { return m_call; }
    // Announces URL when the camera address of the record differs.
    void setCall(const CallRecord &call);
    // An empty URL when the call has no usable camera address.
    QUrl URL() const;

    // The address a camera string names, when it is an http or https URL.
    static QUrl cameraURL(const QString &string);

signals:
    void URLChanged();

private:
    CallRecord m_call;
};
