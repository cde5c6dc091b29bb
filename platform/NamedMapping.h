#pragma once
// Named memory mappings on POSIX shared memory.
//
// A mapping "NAME" is the object "/NAME" (/dev/shm/NAME). It lives while some
// process holds a handle to it and is discarded when the last holder closes
// its handle or dies. Liveness rests on locks the kernel drops with the
// process, so SIGKILL cannot leave a block that later openers mistake for a
// live one:
//   - every holder keeps flock(LOCK_SH) on its descriptor;
//   - attaches and detaches are serialised by an OFD write lock on one fixed
//     byte past any data (the "gate");
//   - under the gate, flock(LOCK_EX|LOCK_NB) tells whether anyone else is alive.
// Texts are guarded by a second OFD lock byte, so a reader never sees a
// half-written text.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class TLockKind { Shared, Exclusive };

class TMappingHandle;

// Holds the text lock of a handle until destroyed.
class TTextLock {
public:
    TTextLock() = default;
    TTextLock(TTextLock&& other) noexcept;
    TTextLock& operator=(TTextLock&& other) noexcept;
    TTextLock(const TTextLock&) = delete;
    TTextLock& operator=(const TTextLock&) = delete;
    ~TTextLock();

private:
    friend class TMappingHandle;
    explicit TTextLock(int fd) : fd_(fd) {}
    void Release() noexcept;

    int fd_ = -1;
};

// One holder's handle of a named mapping. Move-only; closing it (destructor)
// discards the mapping when this was the last holder.
class TMappingHandle {
public:
    TMappingHandle() = default;
    TMappingHandle(TMappingHandle&& other) noexcept;
    TMappingHandle& operator=(TMappingHandle&& other) noexcept;
    TMappingHandle(const TMappingHandle&) = delete;
    TMappingHandle& operator=(const TMappingHandle&) = delete;
    ~TMappingHandle();

    explicit operator bool() const { return fd_ >= 0; }
    int Descriptor() const { return fd_; }
    // Length of the mapping in bytes, as it stood when the handle was taken
    // (it cannot change while anyone holds it); 0 for a null handle.
    std::size_t Length() const { return length_; }

    // Open and Create return with the attach gate held, so that what the caller
    // does next (its counter update) is ordered with every other attach and
    // detach. ReleaseGate lets the next one through; LockGate takes it again
    // for a detach.
    void LockGate();
    void ReleaseGate() noexcept;

    TTextLock LockText(TLockKind kind) const;

private:
    friend TMappingHandle OpenFileMapping(std::string_view name);
    friend TMappingHandle CreateFileMapping(std::string_view name, std::size_t length);
    friend void CloseHandle(TMappingHandle& handle) noexcept;
    TMappingHandle(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    void Close() noexcept;

    int fd_ = -1;
    std::size_t length_ = 0;
    std::string path_;
    bool gateHeld_ = false;
};

// The block's POSIX object name for "NAME" ("/NAME"), or empty when POSIX
// cannot take the name ("", "/", a '/' or NUL inside, over 255 bytes).
std::string ObjectPathFor(std::string_view name);

// A handle to the mapping of that name if some live process holds it; null
// otherwise (also for a stale object whose holders were all killed, and for an
// object that is not a regular file of ours with mode 0600).
TMappingHandle OpenFileMapping(std::string_view name);

// A handle to a new mapping of `length` zero bytes, or to the live one when
// another process holds that name by now. A stale object left by killed
// holders is cleared and reused. Null on failure.
TMappingHandle CreateFileMapping(std::string_view name, std::size_t length);

// Releases the handle; the last holder removes the name.
void CloseHandle(TMappingHandle& handle) noexcept;

// A copy of the whole mapping when some live process holds it, taken without
// becoming a holder (nothing is written and the block is not kept alive); it
// is ordered with attaches, detaches and text writes.
std::optional<std::string> SnapshotFileMapping(std::string_view name);

// A read-write view of the whole mapping. Move-only; unmapped on destruction.
class TMappedView {
public:
    TMappedView() = default;
    TMappedView(TMappedView&& other) noexcept;
    TMappedView& operator=(TMappedView&& other) noexcept;
    TMappedView(const TMappedView&) = delete;
    TMappedView& operator=(const TMappedView&) = delete;
    ~TMappedView();

    explicit operator bool() const { return data_ != nullptr; }
    char* Data() const { return data_; }
    std::size_t Length() const { return length_; }

private:
    friend TMappedView MapViewOfFile(const TMappingHandle& handle);
    friend void UnmapViewOfFile(TMappedView& view) noexcept;
    TMappedView(char* data, std::size_t length) : data_(data), length_(length) {}

    char* data_ = nullptr;
    std::size_t length_ = 0;
};

// Maps the whole mapping; a null view for a null handle or an empty mapping.
TMappedView MapViewOfFile(const TMappingHandle& handle);
void UnmapViewOfFile(TMappedView& view) noexcept;

}  // namespace platform
