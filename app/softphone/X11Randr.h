#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

// The RandR library, loaded at its first use rather than with the program. Any thread.
namespace X11Randr {

struct Library {
    Library();
    decltype(&XRRQueryExtension) queryExtension;
    decltype(&XRRQueryVersion) queryVersion;
    decltype(&XRRGetOutputProperty) getOutputProperty;
    decltype(&XRRGetOutputInfo) getOutputInfo;
    decltype(&XRRFreeOutputInfo) freeOutputInfo;
    decltype(&XRRGetMonitors) getMonitors;
    decltype(&XRRGetScreenResourcesCurrent) getScreenResourcesCurrent;
    decltype(&XRRFreeScreenResources) freeScreenResources;
    decltype(&XRRFreeMonitors) freeMonitors;
    decltype(&XRRSelectInput) selectInput;
    bool loaded;
};

// Loads the library the first time; loaded is false (said once in the log) when it or one of its functions is missing.
const Library &library();

} // namespace X11Randr
