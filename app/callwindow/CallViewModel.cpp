/*
 * Spreads one call record over four child models and turns typed characters into tones. A getter
 * makes its child from m_call on first use, with this model as the parent, and returns the same
 * one afterwards. playDTMFWithCharacters() works from the same record, so the state it tests is
 * that of the record last set.
 */
#include "CallViewModel.h"

#include "CallControllerProtocol.h"
#include "CallEggsViewModel.h"
#include "CallRurerureViewModel.h"
#include "CallTitleViewModel.h"
#include "CallVideoViewModel.h"
#include "ServiceRegistry.h"
#include "YXPConstants.h"

CallViewModel::CallViewModel(const CallRecord &call, QObject *parent) : QObject(parent), m_call(call)
{
}

CallTitleViewModel *CallViewModel::callTitleViewModel()
{
    if (!m_title)
        m_title = new CallTitleViewModel(m_call, this);
    return m_title;
}

CallRurerureViewModel *CallViewModel::callRurerureViewModel()
{
    if (!m_rurerure)
        m_rurerure = new CallRurerureViewModel(m_call, this);
    return m_rurerure;
}

CallVideoViewModel *CallViewModel::callVideoViewModel()
{
    if (!m_video)
        m_video = new CallVideoViewModel(m_call, this);
    return m_video;
}

CallEggsViewModel *CallViewModel::callEggsViewModel()
{
    if (!m_eggs)
        m_eggs = new CallEggsViewModel(m_call, this);
    return m_eggs;
}

void CallViewModel::setCall(const CallRecord &call)
{
    // Stored first because the getters below build a missing child from m_call; assigned later,
    // such a child would start with the previous record.
    m_call = call;
    // A child made here starts with this record; one made before is given it.
    const bool title = m_title, rurerure = m_rurerure, video = m_video, eggs = m_eggs;
    if (title)
        m_title->setCall(call);
    else
        callTitleViewModel();
    if (rurerure)
        m_rurerure->setCall(call);
    else
        callRurerureViewModel();
    if (video)
        m_video->setCall(call);
    else
        callVideoViewModel();
    if (eggs)
        m_eggs->setCall(call);
    else
        callEggsViewModel();
}

bool CallViewModel::playDTMFWithCharacters(const QString &characters)
{
    static const QSet<QString> states{YXPCallStateConnected,        YXPCallStateOutgoing,        YXPCallStateConsult,
                                      YXPCallStateConferenceActive, YXPCallStateVoicemailLinked, YXPCallStateVoicemailMain,
                                      YXPCallStateConferenceConsult};
    if (!states.contains(CallProtocol(m_call).state()))
        return false;
    static const QString dtmf = QStringLiteral("0123456789*#ABCDabcd");
    // Other characters are dropped, not refused: "1-800 x5c" leaves "18005c", which is sent as
    // "18005C". Text with no tone character at all ends in false without reaching the controller.
    QString digits;
    for (const QChar c : characters)
        if (dtmf.contains(c))
            digits.append(c);
    if (digits.isEmpty())
        return false;
    CallControllerProtocol *calls = ServiceRegistry::callController();
    if (!calls)
        return false;
    calls->play(digits.toUpper(), m_call);
    return true;
}
