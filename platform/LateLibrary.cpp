/*
 * Opens a shared library at run time and fills in the caller's function pointers, either all of
 * them or none.
 */
#include "LateLibrary.h"

#include "Log.h"

#include <dlfcn.h>

namespace LateLibrary {

bool load(const char *soname, std::initializer_list<Function> functions, const char *missing)
{
    for (const Function &function : functions)
        *function.address = nullptr;
    // RTLD_LOCAL keeps the library's symbols from resolving those of libraries loaded later.
    void *library = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
        const char *error = dlerror();
        TVX_LOG_WARNING("{} cannot be loaded ({}): {}", soname, error ? error : "", missing);
        return false;
    }
    for (const Function &function : functions) {
        *function.address = dlsym(library, function.name);
        if (!*function.address) {
            TVX_LOG_WARNING("{} has no {}: {}", soname, function.name, missing);
            // Clears the addresses set in earlier turns too, since they could dangle after
            // dlclose().
            for (const Function &resolved : functions)
                *resolved.address = nullptr;
            dlclose(library);
            return false;
        }
    }
    // Kept loaded for the rest of the process.
    return true;
}

} // namespace LateLibrary
