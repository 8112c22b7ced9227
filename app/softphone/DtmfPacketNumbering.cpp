#include "DtmfPacketNumbering.h"

#include "Log.h"

#include <arpa/inet.h>
#include <linphone++/linphone.hh>
#include <linphone/core.h>
#include <mediastreamer2/mediastream.h>
#include <mutex>
#include <ortp/rtp.h>
#include <ortp/rtpsession.h>
#include <set>

// Exported by the stack but left out of its public headers: the media stream of a call.
extern "C" MediaStream *linphone_call_get_stream(LinphoneCall *call, LinphoneStreamType type);

namespace DtmfPacketNumbering {
namespace {

struct State {
    RtpSession *session = nullptr;
    std::mutex lock;
    int previous = -1;
    unsigned short offset = 0;
};

// The sessions renumbered, so that a session gets one modifier however often its call's media restarts.
std::mutex g_lock;
std::set<RtpSession *> g_sessions;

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

void attach(const std::shared_ptr<linphone::Call> &call)
{
    auto *stackCall = static_cast<LinphoneCall *>(linphone::Object::sharedPtrToCPtr(call));
    MediaStream *stream = stackCall ? linphone_call_get_stream(stackCall, LinphoneStreamTypeAudio) : nullptr;
    RtpSession *session = stream ? stream->sessions.rtp_session : nullptr;
    if (!session)
        return;
    RtpTransport *rtp = nullptr;
    RtpTransport *rtcp = nullptr;
    rtp_session_get_transports(session, &rtp, &rtcp);
    if (!rtp)
        return;
    {
        std::lock_guard lock(g_lock);
        if (!g_sessions.insert(session).second)
            return;
    }
    auto *modifier = static_cast<RtpTransportModifier *>(ortp_malloc0(sizeof(RtpTransportModifier)));
    auto *state = new State;
    state->session = session;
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
