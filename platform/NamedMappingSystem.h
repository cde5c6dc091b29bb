#pragma once
// What the neutral NamedMapping.cpp and each system's named mappings
// (NamedMapping_posix.cpp; NamedMapping_win.cpp with NamedMapping_wine.cpp)
// give each other. Private to platform/.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "NamedMapping.h"

namespace platform {

// The longest any call waits for another process.
constexpr std::chrono::milliseconds kWaitBound(1000);

// The Linux block's lock bytes (see NamedMapping_posix.cpp), which a Windows
// copy under Wine takes as well: far past any data (a block is at most
// 2 GiB + 4 bytes), so holders of every size agree on them. Byte locks may
// lie beyond the end of the file.
constexpr std::int64_t kGateByte = std::int64_t(1) << 40;
constexpr std::int64_t kHolderByte = kGateByte + 1;
constexpr std::int64_t kResetByte = kGateByte + 2;
constexpr std::int64_t kTextByte = kGateByte + 3;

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
