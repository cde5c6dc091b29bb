#pragma once
// Kernel handles as the Windows named mappings (NamedMapping_win.cpp and
// NamedMapping_wine.cpp) keep them: owned while a call works with them, and
// as the std::intptr_t of a holding once handed on. Private to platform/.

#include <windows.h>

#include <cstdint>

#include "NamedMapping.h"

namespace platform {

inline HANDLE AsHandle(std::intptr_t Native) { return reinterpret_cast<HANDLE>(Native); }
inline std::intptr_t AsNative(HANDLE Handle) { return reinterpret_cast<std::intptr_t>(Handle); }

struct TCloseHandle {
    void operator()(HANDLE Handle) const noexcept { CloseHandle(Handle); }
};
// A kernel handle closed on every way out of the call that opened it, unless
// it is handed on to a TMappingHandle.
using TOwnedHandle = TOwned<HANDLE, TCloseHandle>;

// What a call gave that makes kernel objects: null on failure.
inline TOwnedHandle Owned(HANDLE Handle) { return Handle != nullptr ? TOwnedHandle(Handle) : TOwnedHandle(); }
// What CreateFile gave: INVALID_HANDLE_VALUE on failure.
inline TOwnedHandle OwnedFile(HANDLE File) {
    return File != INVALID_HANDLE_VALUE ? TOwnedHandle(File) : TOwnedHandle();
}

}  // namespace platform
