#pragma once

#include <initializer_list>

// A C library the program loads at its first use instead of at its start (each library loaded with the program slows
// every symbol lookup of the start): opened once by its soname, local to its users, and the functions they name
// resolved from it.
//
// Any thread; a user resolves its library once (a function-local static) and keeps the pointers.
namespace LateLibrary {

struct Function {
    const char *name;
    void **address;
};

// Opens soname and sets each function's address; false, with every address null and the log saying what goes without
// it (missing), when the library or one of its functions is missing.
bool load(const char *soname, std::initializer_list<Function> functions, const char *missing);

// One function for load(): pointer is set to the function called name.
template <typename Pointer>
Function function(const char *name, Pointer &pointer)
{
    return {name, reinterpret_cast<void **>(&pointer)};
}

} // namespace LateLibrary
