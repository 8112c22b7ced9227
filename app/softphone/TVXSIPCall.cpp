/*
 * Reads and writes two call identifiers under one mutex, because a QString, unlike the atomic
 * fields, must not be read during an assignment.
 */
#include "TVXSIPCall.h"

QString TVXSIPCall::YXICallID() const
{
    QMutexLocker lock(&m_mutex);
    // The returned copy is made before the lock is released.
    return m_YXICallID;
}

void TVXSIPCall::setYXICallID(const QString &value)
{
    QMutexLocker lock(&m_mutex);
    m_YXICallID = value;
}

QString TVXSIPCall::switchphoneYXICallID() const
{
    QMutexLocker lock(&m_mutex);
    return m_switchphoneYXICallID;
}

void TVXSIPCall::setSwitchphoneYXICallID(const QString &value)
{
    QMutexLocker lock(&m_mutex);
    m_switchphoneYXICallID = value;
}
