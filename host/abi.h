// Calling conventions, the export macro and the fixed-width types that every
// table the editor calls is declared with. This is the only header that knows
// which compiler and target it is built for.
#pragma once

#include <cstddef>
#include <cstdint>

// 32-bit Windows: the callee pops its arguments (stdcall), so every slot must
// declare exactly the argument types the host pushes. Everywhere else the
// platform's default convention is the host's.
#if defined(_WIN32) && !defined(_WIN64)
#define CORVALIN_CALL __stdcall
#define CORVALIN_CDECL __cdecl
#else
#define CORVALIN_CALL
#define CORVALIN_CDECL
#endif

// The module exports one undecorated name. On 32-bit Windows the link step
// strips the stdcall decoration (_name@0); on ELF targets default visibility
// exports it while the rest of the module is built hidden.
#if defined(_WIN32)
#define CORVALIN_EXPORT extern "C" __declspec(dllexport)
#else
#define CORVALIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace corvalin {

// The host's window handle; the plug-in only passes it on to the message box.
using HostWindow = void*;

}  // namespace corvalin
