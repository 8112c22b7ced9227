#pragma once

#include <QByteArray>
#include <QList>

// The key-press frames of one module, from the bytes as its serial port delivers them: 0x50 ("P") and the key's
// code (bit 4 the column, bits 0 to 3 the key in the column). Bytes outside frames are skipped; a frame cut between
// two reads is still reported (a trailing 0x50 waits for the next byte), and every frame of a read is reported.
// Keeps at most that one byte between reads.
class KeyFrameReader {
public:
    static constexpr char PressFrameStart = 0x50;

    // The key codes of the frames the bytes complete, in order.
    QList<quint8> append(const QByteArray &bytes);
    bool waitsForCode() const { return m_pendingStart; }
    void reset() { m_pendingStart = false; }

    // The key's number within its module: 9 for the second column, plus the low four bits (not range-checked).
    static int keyIndex(quint8 code) { return ((code & 0x10) ? 9 : 0) + (code & 0x0F); }

private:
    bool m_pendingStart = false;
};
