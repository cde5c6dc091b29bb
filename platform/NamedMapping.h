#pragma once
// Named memory mappings: one block of memory that every process naming it
// shares, held by the system and discarded when its last holder is gone
// (also when holders are killed).
//
// One interface, one implementation per system:
//   - NamedMapping_posix.cpp: the POSIX shared memory object "/NAME"
//     (/dev/shm/NAME), whose liveness rests on locks the kernel drops with
//     the process (see that file);
//   - NamedMapping_win.cpp: the kernel's named file mapping "NAME", backed by
//     the paging file, whose texts are guarded by a named mutex.
// The names differ from the kernel's own (OpenFileMapping and the rest),
// which <windows.h> defines as macros.
//
// Failures never throw: they give a null handle or view that keeps the
// reason (TMappingFailure), for a caller that wants to say why.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Why a handle or view is null.
enum class TMappingError {
    None,         // not a failure
    BadName,      // the system cannot take the name
    BadLength,    // a length of 0, or more than the system can map
    NotFound,     // opening: no live block of that name
    NotOurs,      // an object under the name that some other user or program made
    WrongLength,  // the block exists with a length that does not fit the holder's
    NoSpace,      // the system could not reserve the block's memory
    TimedOut,     // another process held the block's lock past the bound
    InUse,        // discarding: a live holder has the block
    SystemError,  // another system call failed; SystemCode tells which
};

struct TMappingFailure {
    TMappingError Error = TMappingError::None;
    // errno on POSIX, GetLastError() on Windows; 0 when there is none.
    int SystemCode = 0;
    // What the system showed, for the message (a path, an owner, a length).
    std::string Detail;
};

// One line that says why, without the block's name (the caller adds it).
std::string DescribeFailure(const TMappingFailure& Failure);

enum class TLockKind { Shared, Exclusive };

class TMappingHandle;
class TMappedView;

// Holds the text lock of a handle until destroyed; null when it could not be
// had in time, and the copy it would guard must then not be made.
class TTextLock {
public:
    TTextLock() = default;
    TTextLock(TTextLock&& Other) noexcept;
    TTextLock& operator=(TTextLock&& Other) noexcept;
    TTextLock(const TTextLock&) = delete;
    TTextLock& operator=(const TTextLock&) = delete;
    ~TTextLock();

    explicit operator bool() const { return FLock != kNoLock; }

private:
    friend class TMappingHandle;
    // A descriptor on POSIX, a mutex handle on Windows.
    using TNativeLock = std::intptr_t;
    static constexpr TNativeLock kNoLock = -1;
    explicit TTextLock(TNativeLock Lock) : FLock(Lock) {}
    void Release() noexcept;

    TNativeLock FLock = kNoLock;
};

// One holder's handle of a named mapping. Move-only; closing it (destructor)
// discards the mapping when this was the last holder.
class TMappingHandle {
public:
    TMappingHandle() = default;
    explicit TMappingHandle(TMappingFailure Failure) : FFailure(std::move(Failure)) {}
    TMappingHandle(TMappingHandle&& Other) noexcept;
    TMappingHandle& operator=(TMappingHandle&& Other) noexcept;
    TMappingHandle(const TMappingHandle&) = delete;
    TMappingHandle& operator=(const TMappingHandle&) = delete;
    ~TMappingHandle();

    explicit operator bool() const { return FNative != kNoNative; }
    // Why the handle is null (TMappingError::None while it is not).
    const TMappingFailure& Failure() const { return FFailure; }
    // Length of the mapping in bytes as the system holds it, taken when the
    // handle was; 0 for a null handle, and on Windows for an opened one (the
    // system tells an opener only whole pages, see MapView).
    std::size_t Length() const { return FLength; }

    // Orders attaches and detaches (their counter updates) with every other
    // holder's where AddToCounter needs it: on POSIX only for an unaligned
    // counter, doing nothing otherwise; on Windows always, with the block's
    // mutex, since an opener cannot learn the length there. Open and Create
    // return with the gate held; ReleaseGate lets the next one through;
    // LockGate takes it again for a detach.
    void LockGate();
    void ReleaseGate() noexcept;

    TTextLock LockText(TLockKind Kind) const;

private:
    friend TMappingHandle OpenMapping(std::string_view Name);
    friend TMappingHandle CreateMapping(std::string_view Name, std::size_t Length);
    friend void CloseMapping(TMappingHandle& Handle) noexcept;
    friend TMappedView MapView(const TMappingHandle& Handle, std::size_t Length);

    // A descriptor on POSIX, a HANDLE on Windows.
    using TNativeHandle = std::intptr_t;
    static constexpr TNativeHandle kNoNative = -1;
    TMappingHandle(TNativeHandle Native, std::string Path) : FNative(Native), FPath(std::move(Path)) {}
    void Close() noexcept;

    TNativeHandle FNative = kNoNative;
    std::size_t FLength = 0;
    // The system's name of the block ("/NAME" on POSIX).
    std::string FPath;
    // The text lock beside the mapping: unused on POSIX, a mutex on Windows.
    TNativeHandle FTextMutex = kNoNative;
    bool FGateHeld = false;
    TMappingFailure FFailure;
};

// A handle to the mapping of that name if some live process holds it; null
// otherwise.
TMappingHandle OpenMapping(std::string_view Name);

// A handle to a new mapping of `Length` zero bytes, or to the live one when
// another process holds that name by now. Null on failure.
TMappingHandle CreateMapping(std::string_view Name, std::size_t Length);

// Releases the handle; the last holder's release discards the block.
void CloseMapping(TMappingHandle& Handle) noexcept;

// Why the system cannot take `Name` as a block's name (TMappingError::BadName,
// with a Detail that says what is wrong), or None when it can.
TMappingFailure CheckMappingName(std::string_view Name);

// Removes a block that no live process holds any more, which killed holders
// can leave behind on some systems, so that its memory is given back.
// `Length` is the block's full length: an object of another length (other
// than 0) is not one of ours and is left alone (WrongLength).
// TMappingError::None when one was removed; NotFound when there is none
// under the name (on Windows, always: the kernel discards such blocks
// itself); InUse when a live holder has it, which is left alone.
TMappingFailure DiscardStaleMapping(std::string_view Name, std::size_t Length);

// A copy of the first `Length` bytes of the block when some live process
// holds it, taken without becoming a holder (nothing is written and the
// block is not kept alive); ordered with text writes, and never of a block
// that is being set up.
// Empty when no live block of that name can give `Length` bytes.
std::optional<std::string> SnapshotMapping(std::string_view Name, std::size_t Length);

// A read-write view of the first Length bytes of a mapping. Move-only;
// unmapped on destruction.
class TMappedView {
public:
    TMappedView() = default;
    explicit TMappedView(TMappingFailure Failure) : FFailure(std::move(Failure)) {}
    TMappedView(TMappedView&& Other) noexcept;
    TMappedView& operator=(TMappedView&& Other) noexcept;
    TMappedView(const TMappedView&) = delete;
    TMappedView& operator=(const TMappedView&) = delete;
    ~TMappedView();

    explicit operator bool() const { return FData != nullptr; }
    char* Data() const { return FData; }
    std::size_t Length() const { return FLength; }
    const TMappingFailure& Failure() const { return FFailure; }

private:
    friend TMappedView MapView(const TMappingHandle& Handle, std::size_t Length);
    friend void UnmapView(TMappedView& View) noexcept;
    TMappedView(char* Data, std::size_t Length) : FData(Data), FLength(Length) {}

    char* FData = nullptr;
    std::size_t FLength = 0;
    TMappingFailure FFailure;
};

// Maps the first Length bytes of the handle's mapping, when the mapping can
// hold them by the system's rule (see the implementation); null otherwise.
TMappedView MapView(const TMappingHandle& Handle, std::size_t Length);
void UnmapView(TMappedView& View) noexcept;

// Adds Delta to the signed 32-bit counter at Offset in View and returns the
// sum it stored, indivisibly with every other holder's update made through
// this function.
std::int32_t AddToCounter(TMappedView& View, std::size_t Offset, std::int32_t Delta);

}  // namespace platform
