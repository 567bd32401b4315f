// SPDX-License-Identifier: GPL-3.0-or-later
// Records the stack at every throw by standing in front of the C++ runtime's
// __cxa_throw: the executable exports this definition (linked with -rdynamic), so
// throws inside libraries reach it too; it then hands over to the runtime's own.
// The type is passed as void*, the form in which the compiler itself declares the
// function wherever a header throws.
#include <cstdlib>
#include <dlfcn.h>

namespace ThrowTrace {
void recordThrow();
}

extern "C" {

using CxaThrow = void (*)(void*, void*, void (*)(void*));

[[noreturn]] void __cxa_throw(void* exception, void* type, void (*destructor)(void*))
{
    ThrowTrace::recordThrow();
    static const CxaThrow runtimeThrow = reinterpret_cast<CxaThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
    runtimeThrow(exception, type, destructor);
    std::abort(); // not reached: the runtime's throw never returns
}

} // extern "C"
