// What the named mappings do the same way on every system: the six block
// calls over the system's route (MappingRoute.h), the handle, its gate and
// text lock over the system's holding, views, the counter's update and the
// words for a failure. Each kind of block is a holding of its own
// (NamedMappingSystem.h).

#include "NamedMapping.h"

#include <atomic>
#include <cstring>

#include "FaultGuard.h"
#include "LinuxBlock.h"
#include "MappingRoute.h"
#include "NamedMappingSystem.h"

namespace platform {

void TLeaveBlock::operator()(THolding* Holding) const noexcept { delete Holding; }

void TTextLock::TUnlock::operator()(THolding* Holding) const noexcept { Holding->UnlockText(); }

// Makes the handles, which only the block calls below make.
struct TMappingAccess {
    // The handle for a holding, with the gate taken and the route's remark,
    // as Open and Create return it; null with the failure when there is no
    // holding, or when the gate could not be had (the holding then leaves
    // as a close does).
    static TMappingHandle Held(TResult<std::unique_ptr<THolding>> Holding, const TRoute& Route);
};

TMappingHandle TMappingAccess::Held(TResult<std::unique_ptr<THolding>> Holding, const TRoute& Route) {
    if (!Holding) return TMappingHandle(Holding.ReleaseError());
    TMappingHandle handle(Holding.ReleaseValue().release());
    handle.FHolding->Remark = Route.Remark;
    // An attach that went on without the gate could lose another holder's
    // count; the holding is given back as a close gives it.
    if (handle.FHolding->GateNeeded()) {
        TDeadline deadline;
        TResult<void> gate = handle.FHolding->LockGate(deadline);
        if (!gate) return TMappingHandle(gate.ReleaseError());
        handle.FHolding->GateHeld = true;
    }
    return handle;
}

const std::string& TMappingHandle::Remark() const {
    static const std::string none;
    return FHolding ? FHolding->Remark : none;
}

bool TMappingHandle::LockGate() {
    if (!*this) return false;
    if (FHolding->GateHeld || !FHolding->GateNeeded()) return true;
    TDeadline deadline(Patient());
    const TResult<void> gate = FHolding->LockGate(deadline);
    Waited(!gate && gate.Error().Error == TMappingError::TimedOut);
    FHolding->GateHeld = static_cast<bool>(gate);
    return FHolding->GateHeld;
}

void TMappingHandle::ReleaseGate() noexcept {
    if (!*this || !FHolding->GateHeld) return;
    FHolding->UnlockGate();
    FHolding->GateHeld = false;
}

TTextLock TMappingHandle::LockText(TLockKind Kind) {
    if (!*this) return {};
    TDeadline deadline(Patient());
    TResult<void> locked = FHolding->LockText(Kind, deadline);
    Waited(!locked && locked.Error().Error == TMappingError::TimedOut);
    if (!locked) return TTextLock(locked.ReleaseError());
    return TTextLock(FHolding.get());
}

TResult<void> CloseMapping(TMappingHandle& Handle) noexcept {
    if (!Handle.FHolding) return {};
    TResult<void> left = Handle.FHolding->Leave(Handle.Patient());
    Handle.FHolding.reset();
    return left;
}

namespace {

// The one rule for a length of 0, which no block has: each kind of block
// checks its own longest.
TResult<void> CheckLength(std::size_t Length) {
    if (Length == 0) return Fail(TMappingError::BadLength, 0, "%1 bytes", "0");
    return {};
}

TMappingHandle Opened(TRoute& Route) {
    if constexpr (kKernelMappings)
        if (Route.Kind == TBlockKind::Kernel) return TMappingAccess::Held(kernel_mapping::Open(Route), Route);
    return TMappingAccess::Held(linux_block::Open(Route.Linux, Route.Found), Route);
}

void Tell(const TRoute& Route, std::string* Remark) {
    if (Remark != nullptr) *Remark = Route.Remark;
}

}  // namespace

TResult<void> CheckMappingName(std::string_view Name) { return CheckName(Name); }

TMappingHandle OpenMapping(std::string_view Name) {
    TResult<TRoute> route = RouteFor(Name);
    if (!route) return TMappingHandle(route.ReleaseError());
    return Opened(route.Value());
}

TMappingHandle CreateMapping(std::string_view Name, std::size_t Length) {
    if (TResult<void> length = CheckLength(Length); !length) return TMappingHandle(length.ReleaseError());
    TResult<TRoute> routed = RouteFor(Name);
    if (!routed) return TMappingHandle(routed.ReleaseError());
    TRoute& route = routed.Value();
    // Opening comes first, which joins a live block in the fewest steps;
    // creating only when that found none. After a wait that ran out, a
    // create would only wait as long again.
    TMappingHandle opened = Opened(route);
    if (opened || opened.Failure().Error == TMappingError::TimedOut) return opened;
    if constexpr (kKernelMappings)
        if (route.Kind == TBlockKind::Kernel) return TMappingAccess::Held(kernel_mapping::Create(route, Length), route);
    return TMappingAccess::Held(linux_block::Create(route.Linux, Length, route.Found), route);
}

TMappingHandle KeepMapping(std::string_view Name, std::size_t Length) {
    if (TResult<void> length = CheckLength(Length); !length) return TMappingHandle(length.ReleaseError());
    TResult<TRoute> routed = RouteFor(Name);
    if (!routed) return TMappingHandle(routed.ReleaseError());
    TRoute& route = routed.Value();
    if constexpr (kKernelMappings)
        if (route.Kind == TBlockKind::Kernel) return TMappingAccess::Held(kernel_mapping::Keep(route, Length), route);
    return TMappingAccess::Held(linux_block::Keep(route.Linux, Length, route.Found), route);
}

TResult<void> DiscardStaleMapping(std::string_view Name, std::size_t Length, std::string* Remark) {
    TRoute route = KYOYU_TRY(RouteFor(Name));
    Tell(route, Remark);
    if constexpr (kKernelMappings)
        if (route.Kind == TBlockKind::Kernel) return kernel_mapping::DiscardStale(route);
    return linux_block::DiscardStale(route.Linux, Length);
}

TResult<void> LookAtMapping(std::string_view Name, std::size_t Length, const std::function<bool(const TReadAt&)>& Look,
                            std::string* Remark) {
    KYOYU_TRY(CheckLength(Length));
    TRoute route = KYOYU_TRY(RouteFor(Name));
    Tell(route, Remark);
    if constexpr (kKernelMappings)
        if (route.Kind == TBlockKind::Kernel) return kernel_mapping::LookAt(route, Length, Look);
    return linux_block::LookAt(route.Linux, Length, Look);
}

TResult<void> LookAtAnyMapping(std::string_view Name, std::size_t Length,
                               const std::function<bool(std::size_t Length, const TReadAt&)>& Look,
                               std::string* Remark, bool* Unheld) {
    TRoute route = KYOYU_TRY(RouteFor(Name));
    Tell(route, Remark);
    if constexpr (kKernelMappings)
        if (route.Kind == TBlockKind::Kernel) {
            // A kernel mapping lives only while it is held.
            if (Unheld != nullptr) *Unheld = false;
            return kernel_mapping::LookAtAny(route, Length, Look);
        }
    return linux_block::LookAtAny(route.Linux, Look, Unheld);
}

TMappedView MapView(const TMappingHandle& Handle, std::size_t Length) {
    if (!Handle) return TMappedView(Handle.Failure());
    if (TResult<void> length = CheckLength(Length); !length) return TMappedView(length.ReleaseError());
    TResult<char*> data = Handle.FHolding->Map(Length);
    if (!data) return TMappedView(data.ReleaseError());
    return TMappedView(data.Value(), Length);
}

void UnmapView(TMappedView& View) noexcept { View.FView.reset(); }

TResult<std::int32_t> AddToCounter(const TMappingHandle& Handle, TMappedView& View, std::size_t Offset,
                                   std::int32_t Delta, bool CountingOut) {
    char* counter = View.Data() + Offset;
    const auto delta = static_cast<std::uint32_t>(Delta);
    const bool aligned =
        reinterpret_cast<std::uintptr_t>(counter) % std::atomic_ref<std::uint32_t>::required_alignment == 0;
    // Plain steps are whole only under the gate; without it another holder's
    // update could be lost in between.
    if (!aligned && (!Handle || !Handle.FHolding->GateHeld)) return TMappingFailure{TMappingError::TimedOut, 0, {}};
    // What the access found, kept in plain values: AccessView allows nothing
    // that would need undoing.
    std::uint32_t found = 0;
    bool gone = false;
    const auto isGone = [&] { return CountingOut && static_cast<std::int32_t>(found) <= 0; };
    KYOYU_TRY(AccessView(Handle, View, [&] {
        if (aligned) {
            // A locked add on the aligned word, as the systems' own
            // interlocked calls make it: whole also against programs that
            // know nothing of the gate.
            std::atomic_ref<std::uint32_t> shared(*reinterpret_cast<std::uint32_t*>(counter));
            if (!CountingOut) {
                found = shared.fetch_add(delta);
                return;
            }
            // Compared and swapped, so that a counter found gone stays as it is.
            found = shared.load();
            do {
                if ((gone = isGone())) return;
            } while (!shared.compare_exchange_weak(found, found + delta));
            return;
        }
        std::memcpy(&found, counter, sizeof found);
        if ((gone = isGone())) return;
        const std::uint32_t sum = found + delta;
        std::memcpy(counter, &sum, sizeof sum);
    }));
    if (gone)
        return Fail(TMappingError::CutShort, 0,
                    "the counter reads %1 as this holder leaves: another program made the block anew or changed it; "
                    "the counter is left as it is",
                    std::to_string(static_cast<std::int32_t>(found)));
    return static_cast<std::int32_t>(found + delta);
}

TResult<void> AccessView(const TMappingHandle& Handle, const TMappedView& View, void (*Access)(void* Context),
                         void* Context) {
    const TAtFault look =
        Handle ? TAtFault{[](void* Holding) { static_cast<THolding*>(Holding)->AtFault(); }, Handle.FHolding.get()} : TAtFault{};
    if (RunGuarded(View.Data(), View.Length(), Access, Context, look)) return {};
    if (!Handle) return Fail(TMappingError::SystemError, 0, "a page of the block could not be read or written");
    return Handle.FHolding->Faulted();
}

TResult<void> ReserveText(const TMappingHandle& Handle, std::size_t Count) {
    if (!Handle || Count == 0) return {};
    return Handle.FHolding->Reserve(Count);
}

TResult<void> ClearText(const TMappingHandle& Handle, const TMappedView& View, std::size_t Count) {
    if (Handle) {
        TResult<bool> given = Handle.FHolding->GiveBack(Count);
        if (!given) return given.ReleaseError();
        // The pages went back without the view being touched: its last
        // byte, the counter's, shows whether the file is still whole.
        if (given.Value()) {
            const volatile char* last = View.Data() + View.Length() - 1;
            return AccessView(Handle, View, [&] { static_cast<void>(*last); });
        }
    }
    char* data = View.Data();
    return AccessView(Handle, View, [&] { std::memset(data, 0, Count); });
}

namespace {

// For failures made without a Detail of their own.
const char* GeneralText(TMappingError Error) {
    switch (Error) {
        case TMappingError::None: return ToTranslate("no failure");
        case TMappingError::BadName: return ToTranslate("the name is not a valid object name");
        case TMappingError::BadLength: return ToTranslate("the length cannot be mapped");
        case TMappingError::NotFound: return ToTranslate("no live block");
        case TMappingError::NotHeld: return ToTranslate("nobody holds the block now");
        case TMappingError::NotOurs: return ToTranslate("another user's or another program's object has the name");
        case TMappingError::WrongLength: return ToTranslate("the block has another length");
        case TMappingError::NoSpace: return ToTranslate("no room for the block");
        case TMappingError::CutShort: return ToTranslate("the block was cut short by another program");
        case TMappingError::TimedOut: return ToTranslate("another process held the block's lock too long");
        case TMappingError::InUse: return ToTranslate("a live holder has the block");
        case TMappingError::SystemError: return ToTranslate("a system call failed");
    }
    return ToTranslate("an unknown failure");
}

// The failure's words and the system's words for its code, both in English
// or both in the user's language.
std::string Described(const TMappingFailure& Failure, bool InEnglish) {
    const bool general = Failure.Error == TMappingError::None || Failure.Detail.Empty();
    const TMessage message = general ? TMessage(GeneralText(Failure.Error)) : Failure.Detail;
    std::string text = InEnglish ? message.English() : message.InUserLanguage();
    if (Failure.Error != TMappingError::None && Failure.SystemCode != 0)
        text += ": " + (InEnglish ? EnglishSystemWords(Failure.SystemCode) : SystemWords(Failure.SystemCode));
    return text;
}

}  // namespace

std::string DescribeFailure(const TMappingFailure& Failure) { return Described(Failure, true); }

std::string TranslatedFailure(const TMappingFailure& Failure) { return Described(Failure, false); }

}  // namespace platform
