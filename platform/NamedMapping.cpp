// What the named mappings do the same way on every system: giving back
// handles and views, the counter's update and the words for a failure.
// Acquiring and releasing is per system (NamedMapping_posix.cpp,
// NamedMapping_win.cpp).

#include "NamedMapping.h"

#include <atomic>
#include <cstring>

#include "NamedMappingSystem.h"

namespace platform {

TMappingHandle TMappingHandle::Held(THolding Holding, TMappingFailure IfNoGate) {
    TMappingHandle handle(std::move(Holding));
    // An attach that went on without the gate could lose another holder's
    // count; the holding is given back as a close gives it.
    if (!handle.LockGate()) return TMappingHandle(std::move(IfNoGate));
    return handle;
}

void CloseMapping(TMappingHandle& Handle) noexcept { Handle.FHolding.Reset(); }

void UnmapView(TMappedView& View) noexcept { View.FView.Reset(); }

std::optional<std::int32_t> AddToCounter(const TMappingHandle& Handle, TMappedView& View, std::size_t Offset,
                                         std::int32_t Delta) {
    char* counter = View.Data() + Offset;
    const auto delta = static_cast<std::uint32_t>(Delta);
    // A locked add on the aligned word, as the systems' own interlocked calls
    // make it: whole also against programs that know nothing of the gate.
    if (reinterpret_cast<std::uintptr_t>(counter) % std::atomic_ref<std::uint32_t>::required_alignment == 0) {
        std::atomic_ref<std::uint32_t> shared(*reinterpret_cast<std::uint32_t*>(counter));
        return static_cast<std::int32_t>(shared.fetch_add(delta) + delta);
    }
    // Plain steps are whole only under the gate; without it another holder's
    // update could be lost in between.
    if (!Handle.FHolding.Get().GateHeld) return std::nullopt;
    std::uint32_t value;
    std::memcpy(&value, counter, sizeof value);
    value += delta;
    std::memcpy(counter, &value, sizeof value);
    return static_cast<std::int32_t>(value);
}

std::optional<std::string> SnapshotMapping(std::string_view Name, std::size_t Length) {
    std::string copy(Length, '\0');
    const TMappingFailure failure =
        LookAtMapping(Name, Length, [&](const TReadAt& ReadAt) { return ReadAt(0, copy.data(), Length); });
    if (failure.Error != TMappingError::None) return std::nullopt;
    return copy;
}

namespace {

// For failures made without a Detail of their own.
const char* GeneralText(TMappingError Error) {
    switch (Error) {
        case TMappingError::None: return "no failure";
        case TMappingError::BadName: return "the name is not a valid object name";
        case TMappingError::BadLength: return "the length cannot be mapped";
        case TMappingError::NotFound: return "no live block";
        case TMappingError::NotOurs: return "another user's or another program's object has the name";
        case TMappingError::WrongLength: return "the block has another length";
        case TMappingError::NoSpace: return "no room for the block";
        case TMappingError::TimedOut: return "another process held the block's lock too long";
        case TMappingError::InUse: return "a live holder has the block";
        case TMappingError::SystemError: return "a system call failed";
    }
    return "an unknown failure";
}

}  // namespace

std::string DescribeFailure(const TMappingFailure& Failure) {
    if (Failure.Error == TMappingError::None) return GeneralText(Failure.Error);
    std::string text = Failure.Detail.empty() ? GeneralText(Failure.Error) : Failure.Detail;
    if (Failure.SystemCode != 0) text += ": " + SystemWords(Failure.SystemCode);
    return text;
}

}  // namespace platform
