#include "DtmfPacketNumbering.h"

#include "Log.h"

#include <arpa/inet.h>
#include <linphone++/linphone.hh>
#include <linphone/core.h>
#include <map>
#include <mediastreamer2/mediastream.h>
#include <mutex>
#include <ortp/rtp.h>
#include <ortp/rtpsession.h>
#include <ortp/telephonyevents.h>

// Exported by the stack but left out of its public headers: the media stream of a call.
extern "C" MediaStream *linphone_call_get_stream(LinphoneCall *call, LinphoneStreamType type);

namespace DtmfPacketNumbering {
namespace {

struct State {
    RtpSession *session = nullptr;
    std::mutex lock;
    int previous = -1;
    unsigned short offset = 0;
    // The telephone event going out: its timestamp and how many of its end packets went out.
    uint32_t eventTimestamp = 0;
    int endPackets = 0;
    int eventsSent = 0;
};

// The sessions renumbered, so that a session gets one modifier however often its call's media restarts.
std::mutex g_lock;
std::map<RtpSession *, State *> g_sessions;

// The stack sends the end packet of an event this many times.
constexpr int EndPacketsPerEvent = 3;

// Counts an event as sent once its last end packet went out, or once another packet follows an end packet.
void countEvent(State *state, const rtp_header_t *header, const mblk_t *message)
{
    const int eventPayloadType = rtp_session_send_telephone_events_supported(state->session);
    const bool event = eventPayloadType >= 0 && int(header->paytype) == eventPayloadType;
    if (!event) {
        if (state->endPackets > 0)
            ++state->eventsSent;
        state->endPackets = 0;
        return;
    }
    const size_t headerSize = RTP_FIXED_HEADER_SIZE + 4 * header->cc;
    const unsigned char *payload = nullptr;
    if (size_t(message->b_wptr - message->b_rptr) >= headerSize + 4)
        payload = message->b_rptr + headerSize;
    else if (message->b_cont && message->b_cont->b_wptr - message->b_cont->b_rptr >= 4)
        payload = message->b_cont->b_rptr;
    const uint32_t timestamp = ntohl(header->timestamp);
    if (!payload || !(payload[1] & 0x80))
        return; // not an end packet
    if (state->endPackets > 0 && timestamp != state->eventTimestamp) {
        ++state->eventsSent; // the end of the previous event went out fewer times
        state->endPackets = 0;
    }
    state->eventTimestamp = timestamp;
    if (++state->endPackets == EndPacketsPerEvent) {
        ++state->eventsSent;
        state->endPackets = 0;
    }
}

int onSend(RtpTransportModifier *modifier, mblk_t *message)
{
    const int size = int(msgdsize(message));
    // The fixed header is in the first block (a telephone event's payload follows in the next one).
    if (message->b_wptr - message->b_rptr < RTP_FIXED_HEADER_SIZE)
        return size;
    auto *header = reinterpret_cast<rtp_header_t *>(message->b_rptr);
    if (header->version != 2)
        return size; // STUN and other packets of the port
    auto *state = static_cast<State *>(modifier->data);
    std::lock_guard lock(state->lock);
    const unsigned short original = ntohs(header->seq_number);
    header->seq_number = htons(renumber(original, state->previous < 0 ? nullptr : &state->previous, &state->offset));
    state->previous = original;
    countEvent(state, header, message);
    return size;
}

int onReceive(RtpTransportModifier *, mblk_t *message)
{
    return int(msgdsize(message));
}

void onSchedule(RtpTransportModifier *)
{
}

void destroy(RtpTransportModifier *modifier)
{
    auto *state = static_cast<State *>(modifier->data);
    {
        std::lock_guard lock(g_lock);
        g_sessions.erase(state->session);
    }
    delete state;
    ortp_free(modifier);
}

} // namespace

unsigned short renumber(unsigned short seq, const int *previous, unsigned short *offset)
{
    // A number sent again takes the next one, and every later packet moves up with it.
    if (previous && *previous == seq)
        ++*offset;
    return static_cast<unsigned short>(seq + *offset);
}

namespace {

RtpSession *audioSession(const std::shared_ptr<linphone::Call> &call)
{
    auto *stackCall = static_cast<LinphoneCall *>(linphone::Object::sharedPtrToCPtr(call));
    MediaStream *stream = stackCall ? linphone_call_get_stream(stackCall, LinphoneStreamTypeAudio) : nullptr;
    return stream ? stream->sessions.rtp_session : nullptr;
}

} // namespace

int eventsSent(const std::shared_ptr<linphone::Call> &call)
{
    RtpSession *session = call ? audioSession(call) : nullptr;
    if (!session || rtp_session_send_telephone_events_supported(session) < 0)
        return -1;
    std::lock_guard lock(g_lock);
    const auto found = g_sessions.find(session);
    if (found == g_sessions.end())
        return -1;
    std::lock_guard stateLock(found->second->lock);
    return found->second->eventsSent;
}

void attach(const std::shared_ptr<linphone::Call> &call)
{
    RtpSession *session = audioSession(call);
    if (!session)
        return;
    RtpTransport *rtp = nullptr;
    RtpTransport *rtcp = nullptr;
    rtp_session_get_transports(session, &rtp, &rtcp);
    if (!rtp)
        return;
    auto *state = new State;
    state->session = session;
    {
        std::lock_guard lock(g_lock);
        if (!g_sessions.emplace(session, state).second) {
            delete state;
            return;
        }
    }
    auto *modifier = static_cast<RtpTransportModifier *>(ortp_malloc0(sizeof(RtpTransportModifier)));
    modifier->data = state;
    modifier->t_process_on_send = onSend;
    modifier->t_process_on_receive = onReceive;
    modifier->t_process_on_schedule = onSchedule;
    modifier->t_destroy = destroy;
    // First, so that it numbers the packets before they are encrypted.
    meta_rtp_transport_prepend_modifier(rtp, modifier);
    TVX_LOG_DEBUG("Numbering the outgoing audio packets of call {} one by one", call->getCallLog()->getCallId());
}

} // namespace DtmfPacketNumbering
