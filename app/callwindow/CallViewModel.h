#pragma once

#include "CallProtocol.h"

#include <QObject>

class CallEggsViewModel;
class CallRurerureViewModel;
class CallTitleViewModel;
class CallVideoViewModel;

// One call window's model: the server call record, handed down to the title bar, the door-intercom band, the video
// area and the tiles with the tab area (each made on first use, then following every record), and the typed
// characters that become DTMF tones in the call. Reused by the windows controller for whatever call takes its
// window's position.
//
// Main thread only.
class CallViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap call READ call WRITE setCall)
public:
    explicit CallViewModel(const CallRecord &call, QObject *parent = nullptr);

    CallRecord call() const { return m_call; }
    // Makes every child not made yet and gives each the record.
    void setCall(const CallRecord &call);

    CallTitleViewModel *callTitleViewModel();
    CallRurerureViewModel *callRurerureViewModel();
    CallVideoViewModel *callVideoViewModel();
    CallEggsViewModel *callEggsViewModel();
    // A replacement is not owned (tests).
    void setCallTitleViewModel(CallTitleViewModel *viewModel) { m_title = viewModel; }
    void setCallRurerureViewModel(CallRurerureViewModel *viewModel) { m_rurerure = viewModel; }
    void setCallVideoViewModel(CallVideoViewModel *viewModel) { m_video = viewModel; }
    void setCallEggsViewModel(CallEggsViewModel *viewModel) { m_eggs = viewModel; }

    // Sends the DTMF characters among characters (0-9, *, #, A-D) as tones in the call when its state carries them;
    // answers whether it sent any.
    bool playDTMFWithCharacters(const QString &characters);

private:
    CallRecord m_call;
    CallTitleViewModel *m_title = nullptr;
    CallRurerureViewModel *m_rurerure = nullptr;
    CallVideoViewModel *m_video = nullptr;
    CallEggsViewModel *m_eggs = nullptr;
};
