#pragma once
// Named memory mappings: one block of memory that every process naming it
// shares, held by the system while some process holds it. A holder that
// leaves removes it when it was the last. Killed holders leave nothing of a
// kernel mapping on Windows (the kernel discards it with its last handle);
// the last holder of the Linux block killed leaves the object behind, stale,
// until the next attach resets it or a discard removes it.
//
// One interface over two kinds of block:
//   - the Linux block, the POSIX shared memory object /dev/shm/NAME, whose
//     liveness rests on locks the system drops with the process: one
//     protocol (LinuxBlock.cpp) for Linux copies (BlockFile_posix.cpp)
//     and for Windows copies under Wine (BlockFile_wine.cpp), which also
//     show it as the named mapping "NAME";
//   - on Windows (and on Wine's own objects) the kernel's named file mapping
//     "NAME", backed by the paging file, whose texts are guarded by a named
//     mutex (KernelMapping_win.cpp).
// The names differ from the kernel's own (OpenFileMapping and the rest),
// which <windows.h> defines as macros.
//
// Failures never throw: a call gives a TResult (Result.h) whose failure
// says why; a handle, view or text lock that could not be had is null and
// keeps the reason (TMappingFailure) instead.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Failure.h"
#include "Messages.h"
#include "Result.h"

namespace platform {

// Why a handle or view is null, in the one failure type (Failure.h).
using TMappingError = TFailureKind;
using TMappingFailure = TFailure;

// One line that says why, without the block's name (the caller adds it), in
// English: for a format (watch's line) and for tests.
std::string DescribeFailure(const TMappingFailure& Failure);
// The same line in the user's language, for a person.
std::string TranslatedFailure(const TMappingFailure& Failure);

enum class TLockKind { Shared, Exclusive };

class TMappingHandle;
class TMappedView;

// What a holder holds of its system's (a descriptor, handles, its locks),
// each system's own (NamedMappingSystem.h); destroying it leaves the block.
class THolding;
struct TLeaveBlock {
    void operator()(THolding* Holding) const noexcept;
};

// Holds the text lock of a handle until destroyed; null, with the reason,
// when it could not be had in time, and the copy it would guard must then
// not be made. Move-only; the handle must outlive it.
class TTextLock {
public:
    TTextLock() = default;

    explicit operator bool() const { return static_cast<bool>(FLock); }
    const TMappingFailure& Failure() const { return FFailure; }

private:
    friend class TMappingHandle;
    struct TUnlock {
        void operator()(THolding* Holding) const noexcept;
    };
    explicit TTextLock(THolding* Holding) : FLock(Holding) {}
    explicit TTextLock(TMappingFailure Failure) : FFailure(std::move(Failure)) {}

    std::unique_ptr<THolding, TUnlock> FLock;
    TMappingFailure FFailure;
};

// One holder's handle of a named mapping. Move-only; closing it (destroying
// or assigning over it) discards the mapping when this was the last holder.
class TMappingHandle {
public:
    TMappingHandle() = default;
    explicit TMappingHandle(TMappingFailure Failure) : FFailure(std::move(Failure)) {}

    explicit operator bool() const { return static_cast<bool>(FHolding); }
    // Why the handle is null (TMappingError::None while it is not): kept in
    // the handle, as in the view and text lock, for TCommonMemory's Failure(),
    // the window's class-library-shaped call that reports None or why.
    const TMappingFailure& Failure() const { return FFailure; }
    // What the user should know of where the block lives, or empty: under
    // Wine, that Linux copies cannot see a block that a Windows program made
    // first among Wine's own named objects.
    const std::string& Remark() const;

    // Orders attaches and detaches (their counter updates) with every other
    // holder's where AddToCounter needs it: for an unaligned counter, and
    // for every Windows kernel mapping, whose opener cannot learn the length
    // (the block's mutex). Open and Create return with the gate held, or
    // fail with TimedOut when it could not be had; ReleaseGate lets the next
    // one through; LockGate takes it again for a detach: false when it was
    // needed and could not be had within the bound (AddToCounter then leaves
    // an unaligned counter alone).
    bool LockGate();
    void ReleaseGate() noexcept;

    TTextLock LockText(TLockKind Kind);

private:
    friend TResult<void> CloseMapping(TMappingHandle& Handle) noexcept;
    friend TMappedView MapView(const TMappingHandle& Handle, std::size_t Length);
    friend TResult<std::int32_t> AddToCounter(const TMappingHandle& Handle, TMappedView& View, std::size_t Offset,
                                              std::int32_t Delta, bool CountingOut);
    friend TResult<void> AccessView(const TMappingHandle& Handle, const TMappedView& View, void (*Access)(void*),
                                    void* Context);
    friend TResult<void> ReserveText(const TMappingHandle& Handle, std::size_t Count);
    friend TResult<void> ClearText(const TMappingHandle& Handle, const TMappedView& View, std::size_t Count);
    friend struct TMappingAccess;

    explicit TMappingHandle(THolding* Holding) : FHolding(Holding) {}

    // Whether the next wait for another process may take the bound, and
    // what one that ran out (TimedOut) or was had (Granted) means for the
    // waits after it.
    bool Patient() const { return !FStalled; }
    void Waited(bool TimedOut) { FStalled = TimedOut; }

    std::unique_ptr<THolding, TLeaveBlock> FHolding;
    TMappingFailure FFailure;
    // Set once a wait for another process has run out, until a lock is had
    // again: the holder's later waits try once and fail at once while the
    // lock is still taken, so that one command or click waits at most once,
    // not once for each call it makes.
    bool FStalled = false;
};

// A handle to the mapping of that name if some live process holds it; null
// otherwise.
TMappingHandle OpenMapping(std::string_view Name);

// A handle to the live mapping of that name, or when there is none to a new
// one of `Length` zero bytes. Null on failure.
TMappingHandle CreateMapping(std::string_view Name, std::size_t Length);

// As CreateMapping, for a holder that never writes the block (kyoyu-block's
// bridge), whose bytes may be another program's: a stale Linux block of
// exactly Length bytes, whose killed holders may have been bridges of that
// program, is held with its bytes as they are instead of being reset. (A
// kernel mapping is never stale.) Its close never removes a Linux block's
// name: the file stays, stale, with the program's bytes, for the readers
// that mapped it and for the next such holder. Under Wine, a block that a
// Windows program made first among Wine's own objects, which Linux cannot be
// shown, is refused (NotOurs, with what to do) instead of joined.
TMappingHandle KeepMapping(std::string_view Name, std::size_t Length);

// Releases the handle; the last holder's release discards the block. The
// failure when it could not (the name stays, as a killed holder leaves it,
// until the next attach resets it).
TResult<void> CloseMapping(TMappingHandle& Handle) noexcept;

// Fails BadName, with a Detail that says what is wrong, when `Name` cannot be
// a block's name: the Linux block's rule, on Linux and under Wine alike
// (docs/block.md), and on Windows the kernel's.
TResult<void> CheckMappingName(std::string_view Name);

// Removes a block that no live process holds any more, which killed holders
// can leave behind on some systems, so that its memory is given back.
// `Length` is the block's full length: an object of another length (other
// than 0) is not one of ours and is left alone (WrongLength).
// Succeeds when one was removed; fails NotFound when there is none
// under the name (for the kernel's mappings, always: the kernel discards
// such blocks itself); InUse when a live holder has it, which is left alone.
// Remark, when given, is set to what the user should know of where the
// block lives (as TMappingHandle::Remark), here and in the two looks below.
TResult<void> DiscardStaleMapping(std::string_view Name, std::size_t Length, std::string* Remark = nullptr);

// Copies Count bytes at Offset of the block being looked at into Into;
// false when the block gives fewer.
using TReadAt = std::function<bool(std::size_t Offset, char* Into, std::size_t Count)>;

// Lets Look read a live block of Length bytes, without becoming a holder
// (nothing is written and the block is not kept alive): ordered with text
// writes, and never while it is being reset. The length rule is MapView's:
// the Linux block's length must be Length, a kernel mapping's pages must
// hold it. Look reads what it needs and says whether it got it. The failure
// when there is no live block of that name (NotFound, NotOurs; NotHeld
// for a block of ours that nobody holds now: a bridged block between two
// sessions, or what killed holders left), when the live one has another
// length (WrongLength, in the words an attach has),
// when a lock was not had within the bound (TimedOut), or when Look did not
// get what it read (NotFound: the block changed under it).
TResult<void> LookAtMapping(std::string_view Name, std::size_t Length, const std::function<bool(const TReadAt&)>& Look,
                            std::string* Remark = nullptr);

// Lets Look read whatever lies under the name, a block of ours (live or
// stale) or another program's object of any length, without holding it or
// keeping it alive; under the block's text lock when it has one. Look is
// given how much there is: the Linux block's own length; for a kernel
// mapping, which does not tell an opener the length, Length, or fewer when
// the mapping's pages hold fewer. The failure when there is nothing under the
// name that can be read (NotFound, NotOurs), when the text lock was not had
// within the bound (TimedOut), or when Look did not get what it read.
// Unheld, when given, is set when what was read is a Linux block of ours
// that nobody holds now (its bytes are as its last holder left them).
TResult<void> LookAtAnyMapping(std::string_view Name, std::size_t Length,
                               const std::function<bool(std::size_t Length, const TReadAt&)>& Look,
                               std::string* Remark = nullptr, bool* Unheld = nullptr);

// A read-write view of the first Length bytes of a mapping. Move-only;
// unmapped on destruction.
class TMappedView {
public:
    TMappedView() = default;
    explicit TMappedView(TMappingFailure Failure) : FFailure(std::move(Failure)) {}

    explicit operator bool() const { return static_cast<bool>(FView); }
    char* Data() const { return FView.get(); }
    const TMappingFailure& Failure() const { return FFailure; }

private:
    friend TMappedView MapView(const TMappingHandle& Handle, std::size_t Length);
    friend void UnmapView(TMappedView& View) noexcept;
    friend TResult<void> AccessView(const TMappingHandle& Handle, const TMappedView& View, void (*Access)(void*),
                                    void* Context);
    friend TResult<void> ClearText(const TMappingHandle& Handle, const TMappedView& View, std::size_t Count);
    // The view's length goes with it, for the system's unmap (none for no
    // view).
    struct TUnmap {
        std::size_t Length;
        void operator()(char* Data) const noexcept;
    };
    TMappedView(char* Data, std::size_t Length) : FView(Data, TUnmap{Length}) {}
    std::size_t Length() const { return FView.get_deleter().Length; }

    std::unique_ptr<char, TUnmap> FView;
    TMappingFailure FFailure;
};

// Maps the first Length bytes of the handle's mapping, when the mapping can
// hold them by the system's rule (see the implementation); null otherwise.
TMappedView MapView(const TMappingHandle& Handle, std::size_t Length);
void UnmapView(TMappedView& View) noexcept;

// Adds Delta to the signed 32-bit counter at Offset in View, the view of
// Handle's mapping, and returns the sum it stored, indivisibly with every
// other holder's update made through this function: with an atomic add when
// the counter is 4-aligned, else in plain steps under the gate; through
// AccessView, whose failure it gives. Fails TimedOut, with the counter left
// as it was, when it is unaligned and Handle does not hold the gate (see
// LockGate). For a holder CountingOut, a counter found at 0 or below (the
// block made anew under its holders) is left as it is: CutShort, with what
// was found.
TResult<std::int32_t> AddToCounter(const TMappingHandle& Handle, TMappedView& View, std::size_t Offset,
                                   std::int32_t Delta, bool CountingOut = false);

// Every read or write of a view goes through AccessView, so that a page the
// system cannot give (the block's file cut short by another program, or no
// memory left for a page) fails that one access instead of killing the
// process. Access reads or writes bytes of View and nothing else that would
// need undoing if it were abandoned part-way: no allocation, no lock, no
// object with a destructor. Succeeds when it ran through; otherwise it was
// abandoned at the page that faulted (what it stored before stays) and the
// failure says why: CutShort ("PATH was cut short by another program"),
// NoSpace, or SystemError where the system cannot tell. Faults outside the
// view, or on another thread, are left to whatever handles them.
TResult<void> AccessView(const TMappingHandle& Handle, const TMappedView& View, void (*Access)(void* Context),
                         void* Context);
template <typename TAccess>
TResult<void> AccessView(const TMappingHandle& Handle, const TMappedView& View, TAccess Access) {
    return AccessView(Handle, View, [](void* Context) { (*static_cast<TAccess*>(Context))(); }, &Access);
}

// Makes sure the pages of the first Count bytes of the text are there
// before a write stores into them, so that a system with no room left fails
// here (NoSpace) rather than at the store. Call it holding the text lock
// exclusively: where the system reserves by writing (Wine), it writes zeros
// over them. Nothing to do for a Windows kernel mapping, whose pages the
// kernel committed with it.
TResult<void> ReserveText(const TMappingHandle& Handle, std::size_t Count);

// Makes the first Count bytes of View, the text, zero, holding the text lock
// exclusively: the Linux block gives their pages back (its first page stays
// reserved, so that an empty text reads), a kernel mapping is written over.
TResult<void> ClearText(const TMappingHandle& Handle, const TMappedView& View, std::size_t Count);

}  // namespace platform
