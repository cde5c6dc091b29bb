#pragma once
// What the neutral NamedMapping.cpp and each system's named mappings
// (NamedMapping_posix.cpp; NamedMapping_win.cpp with NamedMapping_wine.cpp)
// give each other. Private to platform/.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "NamedMapping.h"

namespace platform {

// The system's own words for a TMappingFailure's SystemCode.
std::string SystemWords(int SystemCode);

// Makes and reads the handles' insides, for the system files that are not
// named as their friends.
struct TMappingAccess {
    using THolding = TMappingHandle::THolding;
    using TLocked = TTextLock::TLocked;

    static TMappingHandle Held(THolding Holding, TMappingFailure IfNoGate) {
        return TMappingHandle::Held(std::move(Holding), std::move(IfNoGate));
    }
    static THolding& Holding(TMappingHandle& Handle) { return Handle.FHolding.Get(); }
    static const THolding& Holding(const TMappingHandle& Handle) { return Handle.FHolding.Get(); }
    static bool Patient(const TMappingHandle& Handle) { return Handle.Patient(); }
    static void Waited(TMappingHandle& Handle, bool TimedOut) { Handle.Waited(TimedOut); }
    static TTextLock Locked(TLocked Locked) { return TTextLock(Locked); }
    static TTextLock NotLocked(TMappingFailure Failure) { return TTextLock(std::move(Failure)); }
    static TMappedView View(char* Data, std::size_t Length) { return TMappedView(Data, Length); }
};

}  // namespace platform
