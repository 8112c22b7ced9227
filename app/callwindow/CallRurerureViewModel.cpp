/*
 * Derives the camera URL from the call record at every request, through one filter, and keeps no
 * parsed copy.
 */
#include "CallRurerureViewModel.h"

CallRurerureViewModel::CallRurerureViewModel(const CallRecord &call, QObject *parent) : QObject(parent), m_call(call)
{
}

void CallRurerureViewModel::setCall(const CallRecord &call)
{
    // Compared before m_call is overwritten, and as raw strings: a change from one unusable string
    // to another is announced, too, though URL stays empty.
    const bool changed = CallProtocol(call).rurerureCamURL() != CallProtocol(m_call).rurerureCamURL();
    m_call = call;
    if (changed)
        emit URLChanged();
}

QUrl CallRurerureViewModel::URL() const
{
    return cameraURL(CallProtocol(m_call).rurerureCamURL());
}

QUrl CallRurerureViewModel::cameraURL(const QString &string)
{
    if (string.isEmpty())
        return {};
    const QUrl url(string, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return url;
}
