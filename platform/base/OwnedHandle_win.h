#pragma once
// What the Windows named mappings (KernelMapping_win.cpp and
// BlockFile_wine.cpp) own of the system's: kernel handles and memory the
// system allocated for them, each given back once. Private to platform/.

#include <windows.h>

#include "Owned.h"

namespace platform {

struct TCloseHandle {
    void operator()(HANDLE Handle) const noexcept { CloseHandle(Handle); }
};
// A kernel handle closed on every way out of the call that opened it, unless
// it is handed on to a holding.
using TOwnedHandle = TOwned<HANDLE, TCloseHandle>;

struct TLocalFree {
    void operator()(HLOCAL Memory) const noexcept { LocalFree(Memory); }
};
// Memory that a call allocated with LocalAlloc for us (a security
// descriptor), freed on every way out.
using TOwnedLocal = TOwned<HLOCAL, TLocalFree>;

// What a call gave that makes kernel objects: null on failure.
inline TOwnedHandle Owned(HANDLE Handle) { return Handle != nullptr ? TOwnedHandle(Handle) : TOwnedHandle(); }
// What CreateFile gave: INVALID_HANDLE_VALUE on failure.
inline TOwnedHandle OwnedFile(HANDLE File) {
    return File != INVALID_HANDLE_VALUE ? TOwnedHandle(File) : TOwnedHandle();
}

}  // namespace platform
