#pragma once

#include "CallProtocol.h"
#include "DerivedProperties.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <functional>

// What the title bar of a call window shows: the state's icon and text, the running duration of a connected call
// (the time of day of a missed one, the length of an ended one) and whether the call is recorded. The state's icon
// and text are announced with every record, and like the duration whenever the call model's other calls, missed
// calls or connected dates change them; a running duration by its 1 s timer, which runs only while the call is
// connected (or an active conference) and the call model knows since when.
//
// Main thread only.
class CallTitleViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap call READ call WRITE setCall)
    Q_PROPERTY(QString callStateImageName READ callStateImageName NOTIFY callStateImageNameChanged)
    Q_PROPERTY(QString callDescription READ callDescription NOTIFY callDescriptionChanged)
    Q_PROPERTY(QString duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(bool recording READ isRecording WRITE setRecording NOTIFY recordingChanged)
public:
    explicit CallTitleViewModel(const CallRecord &call, QObject *parent = nullptr);
    ~CallTitleViewModel() override;

    CallRecord call() const { return m_call; }
    void setCall(const CallRecord &call);

    // The name of the image of the call's state among the application's images.
    QString callStateImageName() const;
    // The state as a short text; empty for a state without one.
    QString callDescription() const;
    // Empty when there is nothing to show.
    QString duration() const;
    bool isRecording() const { return m_recording; }
    void setRecording(bool recording);
    // The running duration timer, or none.
    const QTimer *durationTimer() const { return m_durationTimer.isActive() ? &m_durationTimer : nullptr; }

    // The clock the running duration is measured with (the system's); for tests.
    static void setClock(std::function<QDateTime()> now);

signals:
    void callStateImageNameChanged();
    void callDescriptionChanged();
    void durationChanged();
    void recordingChanged();

private:
    void update();
    void startDurationTimer();
    bool armDurationTimer();
    void stopDurationTimer();
    bool isLiveConsultation() const;
    bool isMissed() const;

    CallRecord m_call;
    bool m_recording = false;
    QTimer m_durationTimer;
    DerivedProperties *m_derived = nullptr;
};
