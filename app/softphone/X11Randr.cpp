/*
 * Looks up the RandR functions by name at run time and keeps them as pointers in one object for
 * the process. Callers go through library() and must test loaded before using a pointer.
 */
#include "X11Randr.h"

#include "LateLibrary.h"

namespace X11Randr {

Library::Library()
{
    using LateLibrary::function;
    loaded = LateLibrary::load("libXrandr.so.2",
                               {function("XRRQueryExtension", queryExtension), function("XRRQueryVersion", queryVersion),
                                function("XRRGetOutputProperty", getOutputProperty), function("XRRGetOutputInfo", getOutputInfo),
                                function("XRRFreeOutputInfo", freeOutputInfo), function("XRRGetMonitors", getMonitors),
                                function("XRRGetScreenResourcesCurrent", getScreenResourcesCurrent),
                                function("XRRFreeScreenResources", freeScreenResources),
                                function("XRRFreeMonitors", freeMonitors), function("XRRSelectInput", selectInput)},
                               "each X screen is shared whole, without its monitors");
}

const Library &library()
{
    // Built once even when threads race to get here; a failed load is kept too and not tried
    // again.
    static const Library library;
    return library;
}

} // namespace X11Randr
