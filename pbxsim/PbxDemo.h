#pragma once

#include "PbxModel.h"

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>

class PbxSimulator;
class QTimer;

// The local demo's telephone server, beside the simulator's answers (which it leaves as they are): a number the user
// dials rings at the far end and answers after a few seconds (an offline colleague does not answer); a pressed
// busy-lamp or quick-dial key dials its number, a do-not-disturb or forwarding key switches; a registered softphone
// becomes the primary phone (the demo user has no other); the busy-lamp keys
// follow the calls with their colleagues; every ended call goes to the call list (announced); and, when asked, a
// colleague calls the user now and then, one call at a time, and hangs up after a while.
//
// Lives on the main thread with the simulator; every change of a call it makes happens in a timer, never inside the
// simulator's own push.
class PbxDemo : public QObject {
public:
    struct Options {
        int farEndPicksUpMs = 1000; // a desk phone of the user that placed a call picks up (no SIP side there)
        int answerMs = 3000;        // the called party answers
        int noAnswerMs = 20000;     // an offline colleague's phone, or a colleague's call the user does not take
        int colleagueHangsUpMinMs = 20000;
        int colleagueHangsUpMaxMs = 45000;
        bool colleagueCalls = false;
        int colleagueCallMinMs = 60000;
        int colleagueCallMaxMs = 120000;
    };

    PbxDemo(PbxSimulator *simulator, const Options &options, QObject *parent = nullptr);

private:
    void callChanged(const PbxCall &call);
    void requestReceived(const QString &method);
    void pressKey(const QString &keyID);
    // The busy-lamp key of the colleague with this internal number; -1 when none.
    int busyLampKey(const QString &number) const;
    // Shows the colleague of number in call (its state being callState), or back at rest when callState is empty.
    void showLamp(const QString &number, const QString &callState);
    void pushKey(int index);
    // The lamp and user state of a busy-lamp key before the demo's calls lit it.
    QVariantMap atRest(const QVariantMap &key) const;
    // The call-list entry of an ended call.
    QVariantMap callListEntry(const PbxCall &call) const;
    void later(int ms, const QString &callID, const QString &whileState, void (PbxSimulator::*change)(const QString &));
    void scheduleColleagueCall();
    void colleagueCall();
    // Makes phoneID the user's primary phone, announced.
    void usePhone(const QString &phoneID);
    // The phone a key's call is placed from: the user's softphone once registered, else the primary phone.
    QString dialingPhone() const;

    PbxSimulator *m_simulator;
    Options m_options;
    // The lamp and user state of the busy-lamp keys the demo's calls lit, from before, by key ID.
    QMap<QString, QVariantMap> m_keysAtRest;
    // Calls whose far end already has its answer (or its silence) on the way.
    QSet<QString> m_farEndScheduled;
    // The colleagues' calls to the user.
    QSet<QString> m_colleagueCalls;
    QTimer *m_colleagueTimer = nullptr;
};
