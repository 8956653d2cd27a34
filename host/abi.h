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

#if defined(_WIN32) && !defined(_WIN64)
// For the checks of the 32-bit Windows build, after each table and callback:
// these compile only for a pointer to a slot or function that the 32-bit
// editor can call the way it calls them. A slot declared without
// CORVALIN_CALL does not convert to the parameter, so its check fails the
// build; a variadic slot is always caller-cleans (CORVALIN_CDECL).
namespace abi {
template <typename Result, typename Table, typename... Arguments>
constexpr bool calleeCleans(Result (CORVALIN_CALL Table::*)(Arguments...)) {
    return true;
}
template <typename Result, typename... Arguments>
constexpr bool calleeCleans(Result(CORVALIN_CALL*)(Arguments...)) {
    return true;
}
template <typename Result, typename Table, typename... Arguments>
constexpr bool callerCleans(Result (CORVALIN_CDECL Table::*)(Arguments..., ...)) {
    return true;
}
}  // namespace abi
#endif

}  // namespace corvalin
