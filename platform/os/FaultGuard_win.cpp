// The fault guard on Windows: a page of a mapped file that cannot be read
// raises EXCEPTION_IN_PAGE_ERROR on Windows; Wine (8.0), from its SIGBUS
// handler, raises EXCEPTION_ACCESS_VIOLATION for a file cut short under a
// view. Both are taken, by the address they give. A vectored handler,
// added with the first guarded access, takes only a fault of an access
// armed on this thread that touched its own range, and leaves every other
// to the handlers after it.
// MinGW has no __try: the handler turns the faulting context into a call of
// Recover, on the faulting thread's stack below the fault, and Recover jumps
// back into RunGuarded with GCC's own setjmp, which unwinds nothing (the
// access has nothing to undo).

#include "FaultGuard.h"

#include <windows.h>

#include <cstdint>
#include <mutex>

namespace platform {
namespace {

struct TArmed {
    void* Back[5] = {};
    std::uintptr_t From = 0;
    std::uintptr_t To = 0;
    TAtFault AtFault;
};

// A global because the exception handler has no other way to find the
// guard that armed it; per thread, because a fault is its own thread's.
thread_local TArmed* armed = nullptr;

[[noreturn]] __attribute__((noinline)) void Recover() { __builtin_longjmp(armed->Back, 1); }

LONG CALLBACK OnFault(EXCEPTION_POINTERS* Fault) {
    const EXCEPTION_RECORD* record = Fault->ExceptionRecord;
    const DWORD code = record->ExceptionCode;
    if (code != EXCEPTION_IN_PAGE_ERROR && code != EXCEPTION_ACCESS_VIOLATION) return EXCEPTION_CONTINUE_SEARCH;
    const TArmed* access = armed;
    if (access == nullptr || record->NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
    const auto at = static_cast<std::uintptr_t>(record->ExceptionInformation[1]);
    if (at < access->From || at >= access->To) return EXCEPTION_CONTINUE_SEARCH;
    if (access->AtFault.Look != nullptr) access->AtFault.Look(access->AtFault.Context);
    // As if the faulting code had called Recover: a return address's slot
    // below a stack kept 16-aligned, past the red zone of the code faulted.
    CONTEXT* context = Fault->ContextRecord;
#if defined(_WIN64)
    context->Rsp = ((context->Rsp - 128) & ~std::uintptr_t(15)) - 8;
    context->Rip = reinterpret_cast<std::uintptr_t>(&Recover);
#else
    context->Esp = ((context->Esp - 128) & ~DWORD(15)) - 4;
    context->Eip = reinterpret_cast<DWORD>(&Recover);
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

bool RunGuarded(const void* Data, std::size_t Length, void (*Access)(void* Context), void* Context,
                TAtFault AtFault) noexcept {
    static std::once_flag added;
    std::call_once(added, [] { AddVectoredExceptionHandler(1, OnFault); });
    TArmed access;
    access.From = reinterpret_cast<std::uintptr_t>(Data);
    access.To = access.From + Length;
    access.AtFault = AtFault;
    TArmed* const outer = armed;
    if (__builtin_setjmp(access.Back) != 0) {
        armed = outer;
        return false;
    }
    armed = &access;
    Access(Context);
    armed = outer;
    return true;
}

}  // namespace platform
