#pragma once
// Runs one access of a block's view so that a page the system cannot give
// (the file under the view cut short by another program, or no memory left
// for a page) fails the access instead of killing the process. Only faults
// inside the range being accessed, on the thread accessing it, are taken:
// every other fault goes on to whatever handled it before (the default
// action, a sanitizer's handler). One implementation per system:
// FaultGuard_posix.cpp (SIGBUS), FaultGuard_win.cpp (the exception Wine and
// Windows raise for such a page). Private to platform/.

#include <cstddef>

namespace platform {

// What to look at at the fault itself, before the access is abandoned, so
// that what the system shows then says why (a file regrown a moment later
// must not hide a cut). Look runs in the handler: on POSIX it makes only
// async-signal-safe calls.
struct TAtFault {
    void (*Look)(void* Context) = nullptr;
    void* Context = nullptr;
};

// Runs Access(Context), which reads or writes bytes of [Data, Data + Length)
// and nothing that must be undone when it is abandoned part-way (no
// allocation, no lock, no object with a destructor). False when a page of
// the range faulted: AtFault looked, Access was abandoned there, and what it
// stored before stays stored.
bool RunGuarded(const void* Data, std::size_t Length, void (*Access)(void* Context), void* Context,
                TAtFault AtFault = {}) noexcept;

}  // namespace platform
