/*
 * Works out what a call window's title bar shows from one call record and from what the call
 * controller knows about it. The icon, text and duration are worked out on every read, so a change
 * needs a signal and no stored copy. update() runs at construction, with every new record and from
 * DerivedProperties; it copies the recording flags and starts or stops the timer. The timer is
 * single-shot and armed again after each tick from the connected date, so small delays do not add
 * up.
 */
#include "CallTitleViewModel.h"

#include "CallControllerProtocol.h"
#include "ServiceRegistry.h"
#include "TVXTimeIntervalFormatter.h"
#include "YXPConstants.h"

#include <QCoreApplication>
#include <QHash>
#include <QLocale>

namespace {

// One clock for the whole process, held in a function-local static and returned by reference so
// that setClock() can replace it for every model at once.
std::function<QDateTime()> &durationClock()
{
    static std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    return now;
}

// A text of the "CallState" table by its key. Where no translation is installed the English text is shown, which is the
// key itself but for a parked call: the server reports a held call as parked, so the user reads that it is on hold.
QString callStateText(const char *key)
{
    static const QHash<QString, QString> english{{QStringLiteral("Parked Call"), QStringLiteral("Call On Hold")}};
    // translate() returns the key itself when it finds no translation, so an unchanged text is the
    // sign to use the English wording: "Parked Call" becomes "Call On Hold", while "Consult" stays
    // as it is.
    const QString text = QCoreApplication::translate("CallState", key, "Call state description");
    return text == QLatin1String(key) ? english.value(text, text) : text;
}

bool isRunningState(const QString &state)
{
    return state == YXPCallStateConnected || state == YXPCallStateConferenceActive;
}

} // namespace

CallTitleViewModel::CallTitleViewModel(const CallRecord &call, QObject *parent) : QObject(parent), m_call(call)
{
    // A coarse timer may fire a few percent early, and a tick just before the full second would
    // show the old value again.
    m_durationTimer.setTimerType(Qt::PreciseTimer);
    m_durationTimer.setSingleShot(true);
    // Without a connected date the timer is not armed again, and since it is single-shot the
    // ticking ends there.
    connect(&m_durationTimer, &QTimer::timeout, this, [this] {
        emit durationChanged();
        armDurationTimer();
    });
    // Does not touch m_derived, so it can run before that is made.
    update();
    m_derived = new DerivedProperties(this, {"callStateImageName", "callDescription", "duration"}, [this] { update(); });
}

CallTitleViewModel::~CallTitleViewModel() = default;

void CallTitleViewModel::setClock(std::function<QDateTime()> now)
{
    // An empty function brings the system clock back. A timer already armed keeps its interval
    // until its next tick.
    durationClock() = now ? std::move(now) : [] { return QDateTime::currentDateTimeUtc(); };
}

void CallTitleViewModel::setCall(const CallRecord &call)
{
    // The record must be stored first, because the getters behind the announced properties read
    // m_call.
    m_call = call;
    m_derived->announce({"callStateImageName", "callDescription"});
    update();
}

void CallTitleViewModel::setRecording(bool recording)
{
    if (recording == m_recording)
        return;
    m_recording = recording;
    emit recordingChanged();
}

bool CallTitleViewModel::isLiveConsultation() const
{
    CallControllerProtocol *calls = ServiceRegistry::callController();
    if (!calls)
        return false;
    // The referenced call counts as long as it exists and has not been hung up; afterwards this
    // call shows its own state again.
    const std::optional<CallRecord> consulted = calls->referencedCall(m_call);
    return consulted && CallProtocol(*consulted).state() != YXPCallStateHangup;
}

bool CallTitleViewModel::isMissed() const
{
    CallControllerProtocol *calls = ServiceRegistry::callController();
    return calls && calls->missedCalls().contains(CallProtocol(m_call).id());
}

QString CallTitleViewModel::callStateImageName() const
{
    const QString state = CallProtocol(m_call).state();
    // The order decides: a consultation hides the direction, and a missed call must be caught
    // before the direction test, which would give it a plain direction icon. An ended call that
    // was not missed keeps its outgoing or incoming icon.
    if (isLiveConsultation() || state == YXPCallStateConsult)
        return QStringLiteral("callm_icon_query");
    if (state == YXPCallStateHangup && isMissed())
        return QStringLiteral("callm_icon_missed");
    if (CallProtocol(m_call).isCaller())
        return QStringLiteral("callm_icon_outgoing");
    return QStringLiteral("callm_icon_incoming");
}

QString CallTitleViewModel::callDescription() const
{
    // Looked up once for the life of the process.
    static const QHash<QString, QString> texts{
        {YXPCallStateIncoming, callStateText("Incoming Call")},
        {YXPCallStateRinging, callStateText("Incoming Call")},
        {YXPCallStateOutgoing, callStateText("Outgoing Call")},
        {YXPCallStateRingback, callStateText("Outgoing Call")},
        {YXPCallStateConnected, callStateText("Active Call")},
        {YXPCallStateParked, callStateText("Parked Call")},
        {YXPCallStateConsult, callStateText("Consult")},
        {YXPCallStateConferenceConsult, callStateText("Consult")},
        {YXPCallStateConferenceActive, callStateText("Conference")},
        {YXPCallStateConferenceInactive, callStateText("Conference On Hold")},
        {YXPCallStateCCBS, callStateText("CCBS")},
        {YXPCallStateVoicemailLinked, callStateText("Call to Voicemail")},
    };
    // These are static like the table, so a translator has to be installed before the first call;
    // a later one has no effect on these texts.
    static const QString consult = callStateText("Consult");
    static const QString missed = callStateText("Missed Call");
    static const QString ended = callStateText("Ended Call");
    if (isLiveConsultation())
        return consult;
    const QString state = CallProtocol(m_call).state();
    if (state == YXPCallStateHangup)
        return isMissed() ? missed : ended;
    // A state outside the table gives an empty text.
    return texts.value(state);
}

QString CallTitleViewModel::duration() const
{
    const CallProtocol call(m_call);
    const QString state = call.state();
    if (state == YXPCallStateHangup) {
        if (isMissed()) {
            // The time of day is converted to local time first; without a timestamp the text stays
            // empty.
            const std::optional<QDateTime> timestamp = call.timestamp();
            return timestamp ? QLocale().toString(timestamp->toLocalTime().time(), QLocale::ShortFormat) : QString();
        }
        return TVXTimeIntervalFormatterValueTransformer::stringForTimeInterval(call.duration());
    }
    if (!isRunningState(state))
        return {};
    CallControllerProtocol *calls = ServiceRegistry::callController();
    const std::optional<QDateTime> connected = calls ? calls->connectedDate(m_call) : std::nullopt;
    if (!connected)
        return {};
    // Milliseconds become fractional seconds: 61500 ms are passed on as 61.5.
    return TVXTimeIntervalFormatterValueTransformer::stringForTimeInterval(connected->msecsTo(durationClock()()) / 1000.0);
}

void CallTitleViewModel::update()
{
    const CallProtocol call(m_call);
    // The record has the last word: a value given to setRecording() from outside lasts until the
    // next update().
    setRecording(call.isRecorded() || call.isRecorder());
    if (isRunningState(call.state()))
        startDurationTimer();
    else
        stopDurationTimer();
}

void CallTitleViewModel::startDurationTimer()
{
    // Has to be read before arming, which leaves the timer active. A repeated update() during a
    // running call thus arms the timer again without an extra signal.
    const bool wasRunning = m_durationTimer.isActive();
    // A timer that starts fires at once (its first date is the connected date, in the past).
    if (armDurationTimer() && !wasRunning)
        emit durationChanged();
}

// The timer ticks at each whole second of the call's duration, counted from when it was connected. Without a
// connected date it is left as it is.
bool CallTitleViewModel::armDurationTimer()
{
    CallControllerProtocol *calls = ServiceRegistry::callController();
    const std::optional<QDateTime> connected = calls ? calls->connectedDate(m_call) : std::nullopt;
    if (!connected)
        return false;
    // Clamped because a connected date ahead of the clock would give a negative remainder and a
    // wait of more than a second: -300 ms would mean 1300.
    const qint64 elapsed = std::max<qint64>(0, connected->msecsTo(durationClock()()));
    // Waits for the rest of the current second: 2300 ms elapsed give 700, exactly 3000 give 1000.
    // The result stays between 1 and 1000, so the timer is never started with 0, and starting it
    // while active replaces the pending tick.
    m_durationTimer.start(int(1000 - elapsed % 1000));
    return true;
}

void CallTitleViewModel::stopDurationTimer()
{
    m_durationTimer.stop();
}
