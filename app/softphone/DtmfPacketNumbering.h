#pragma once

#include <memory>

namespace linphone {
class Call;
}

// The RFC 4733 end-of-event packet of a DTMF digit goes out three times; the stack sends the three with one RTP
// sequence number, so an SRTP receiver drops two of them as replays (and a lost one can stretch or lose a digit).
// This renumbers a call's outgoing audio packets, before encryption, so that every packet has a number of its own
// and the numbers stay consecutive.
//
// It also counts the DTMF digits whose sending has ended, so that the next digit is handed over only then: the stack
// drops a digit asked for while another is still going out.
//
// Runs on the thread that sends the call's audio (the stack's media ticker).
namespace DtmfPacketNumbering {

// Renumbers the outgoing audio of call from now on; a call already renumbered is left as it is.
void attach(const std::shared_ptr<linphone::Call> &call);

// How many telephone events (RFC 4733 digits) of call have gone out to their last end packet; -1 while its audio
// is not renumbered or it sends no telephone events (digits go in the audio itself then).
int eventsSent(const std::shared_ptr<linphone::Call> &call);

// The renumbering, for tests: the number of the packet that went out originally as seq, given the previous
// original number (or none before the first packet) and the offset so far, which it updates.
unsigned short renumber(unsigned short seq, const int *previous, unsigned short *offset);

} // namespace DtmfPacketNumbering
