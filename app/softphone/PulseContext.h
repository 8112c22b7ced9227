#pragma once

#include <pulse/context.h>
#include <pulse/subscribe.h>

// Ends a libpulse connection for good: no callback of it comes after, its streams end with it. Under its loop's lock.
inline void releasePulseContext(pa_context *&context)
{
    if (!context)
        return;
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
}
