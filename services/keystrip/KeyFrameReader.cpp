/*
 * A two-state scan: the byte after a start byte is taken as code whatever its value, so 0x50 0x50
 * gives code 0x50.
 */
#include "KeyFrameReader.h"

QList<quint8> KeyFrameReader::append(const QByteArray &bytes)
{
    QList<quint8> codes;
    for (const char byte : bytes) {
        if (m_pendingStart) {
            m_pendingStart = false;
            codes.append(static_cast<quint8>(byte));
        } else if (byte == PressFrameStart) {
            m_pendingStart = true;
        }
    }
    return codes;
}
