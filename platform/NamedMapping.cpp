// What the named mappings' classes do the same way on every system: moving
// and destroying them. Acquiring and releasing is per system
// (NamedMapping_posix.cpp, NamedMapping_win.cpp).

#include "NamedMapping.h"

#include <utility>

namespace platform {

TTextLock::TTextLock(TTextLock&& Other) noexcept : FLock(std::exchange(Other.FLock, kNoLock)) {}

TTextLock& TTextLock::operator=(TTextLock&& Other) noexcept {
    if (this != &Other) {
        Release();
        FLock = std::exchange(Other.FLock, kNoLock);
    }
    return *this;
}

TTextLock::~TTextLock() { Release(); }

TMappingHandle::TMappingHandle(TMappingHandle&& Other) noexcept
    : FNative(std::exchange(Other.FNative, kNoNative)),
      FLength(std::exchange(Other.FLength, 0)),
      FPath(std::move(Other.FPath)),
      FTextMutex(std::exchange(Other.FTextMutex, kNoNative)),
      FGateHeld(std::exchange(Other.FGateHeld, false)),
      FFailure(std::move(Other.FFailure)) {}

TMappingHandle& TMappingHandle::operator=(TMappingHandle&& Other) noexcept {
    if (this != &Other) {
        Close();
        FNative = std::exchange(Other.FNative, kNoNative);
        FLength = std::exchange(Other.FLength, 0);
        FPath = std::move(Other.FPath);
        FTextMutex = std::exchange(Other.FTextMutex, kNoNative);
        FGateHeld = std::exchange(Other.FGateHeld, false);
        FFailure = std::move(Other.FFailure);
    }
    return *this;
}

TMappingHandle::~TMappingHandle() { Close(); }

TMappedView::TMappedView(TMappedView&& Other) noexcept
    : FData(std::exchange(Other.FData, nullptr)),
      FLength(std::exchange(Other.FLength, 0)),
      FFailure(std::move(Other.FFailure)) {}

TMappedView& TMappedView::operator=(TMappedView&& Other) noexcept {
    if (this != &Other) {
        UnmapView(*this);
        FData = std::exchange(Other.FData, nullptr);
        FLength = std::exchange(Other.FLength, 0);
        FFailure = std::move(Other.FFailure);
    }
    return *this;
}

TMappedView::~TMappedView() { UnmapView(*this); }

}  // namespace platform
