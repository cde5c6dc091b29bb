// Named mappings on POSIX shared memory: the block "NAME" is the object
// "/NAME" (/dev/shm/NAME). Liveness rests on locks the kernel drops with the
// process, so SIGKILL cannot leave a block that later openers mistake for a
// live one:
//   - every holder keeps an OFD read lock on one byte far past any data (the
//     holder byte);
//   - attaches and detaches are serialised by an OFD write lock on the byte
//     before it (the gate);
//   - under the gate, a non-blocking OFD write lock on the holder byte tells
//     whether anyone else is alive.
// Texts are guarded by flock on the holder's descriptor, shared for reads and
// exclusive for writes, so a reader never sees a half-written text.

#include "NamedMapping.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Lock bytes far past any data (a block is at most 2 GiB + 4 bytes), so holders
// of every size agree on them. OFD locks may lie beyond the end of the file.
constexpr long long kGateByte = 1LL << 40;
constexpr long long kHolderByte = kGateByte + 1;

constexpr std::size_t kMaxNameBytes = NAME_MAX;

// The one place that retries interrupted calls: every wrapper below goes
// through it, so a signal never turns into a spurious failure.
template <typename Call>
int Retrying(Call call) {
    int result;
    do {
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}

bool SetOfdLock(int fd, long long offset, short type, bool wait) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = 1;
    const int command = wait ? F_OFD_SETLKW : F_OFD_SETLK;
    return Retrying([&] { return fcntl(fd, command, &lock); }) == 0;
}

// The block's POSIX object name for "NAME" ("/NAME"), or empty when POSIX
// cannot take the name ("", a '/' or NUL inside, over 255 bytes).
std::string ObjectPathFor(std::string_view Name) {
    if (Name.empty() || Name.size() > kMaxNameBytes) return {};
    if (Name.find('/') != std::string_view::npos || Name.find('\0') != std::string_view::npos)
        return {};
    return "/" + std::string(Name);
}

// Refuses, before any lock is taken, what a squatter could have put under the
// name: anything but a regular file owned by us and closed to everyone else.
bool IsOurPrivateFile(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

int OpenExisting(const std::string& path, int access) {
    // O_NONBLOCK keeps a FIFO or device put under the name from hanging us.
    const int fd = shm_open(path.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !IsOurPrivateFile(st)) {
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

// True when no other process holds the object: every holder keeps a read
// lock on the holder byte, so a write lock is granted only to someone alone.
// A failed attempt leaves a read lock we already hold in place.
bool NobodyElseHolds(int fd) { return SetOfdLock(fd, kHolderByte, F_WRLCK, false); }

// Counts us as a holder; also turns the write lock of a probe into a read lock.
bool HoldShared(int fd) { return SetOfdLock(fd, kHolderByte, F_RDLCK, false); }

enum class TGateOutcome { Live, Stale, Unlinked, Failed };

struct TGateEntry {
    TGateOutcome outcome;
    std::size_t length;
};

enum class TJoin { AsHolder, AsOnlooker };

// Takes the gate on an opened object and tells what it found. With Live a
// holder now holds the object shared; with Stale the caller holds the holder
// byte exclusively. The length read here stays valid while we hold the
// object: only a reset changes it, and a reset needs every holder gone.
TGateEntry EnterGate(int fd, TJoin join) {
    if (!SetOfdLock(fd, kGateByte, F_WRLCK, true)) return {TGateOutcome::Failed, 0};
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size < 0) return {TGateOutcome::Failed, 0};
    const auto length = static_cast<std::size_t>(st.st_size);
    // The last holder may have unlinked the object between our open and the gate.
    if (st.st_nlink == 0) return {TGateOutcome::Unlinked, length};
    if (NobodyElseHolds(fd)) return {TGateOutcome::Stale, length};
    if (join == TJoin::AsOnlooker) return {TGateOutcome::Live, length};
    return {HoldShared(fd) ? TGateOutcome::Live : TGateOutcome::Failed, length};
}

TMappingHandle Failed(TMappingError Error, int SystemCode = 0, std::string Detail = {}) {
    return TMappingHandle(TMappingFailure{Error, SystemCode, std::move(Detail)});
}

bool IsLinked(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && st.st_nlink > 0;
}

}  // namespace

// --- TTextLock ----------------------------------------------------------

TTextLock::TTextLock(TTextLock&& Other) noexcept : FLock(std::exchange(Other.FLock, kNoLock)) {}

TTextLock& TTextLock::operator=(TTextLock&& Other) noexcept {
    if (this != &Other) {
        Release();
        FLock = std::exchange(Other.FLock, kNoLock);
    }
    return *this;
}

TTextLock::~TTextLock() { Release(); }

void TTextLock::Release() noexcept {
    if (FLock != kNoLock) flock(static_cast<int>(std::exchange(FLock, kNoLock)), LOCK_UN);
}

// --- TMappingHandle -----------------------------------------------------

TMappingHandle::TMappingHandle(TMappingHandle&& Other) noexcept
    : FNative(std::exchange(Other.FNative, kNoNative)),
      FLength(std::exchange(Other.FLength, 0)),
      FPath(std::move(Other.FPath)),
      FGateHeld(std::exchange(Other.FGateHeld, false)),
      FFailure(std::move(Other.FFailure)) {}

TMappingHandle& TMappingHandle::operator=(TMappingHandle&& Other) noexcept {
    if (this != &Other) {
        Close();
        FNative = std::exchange(Other.FNative, kNoNative);
        FLength = std::exchange(Other.FLength, 0);
        FPath = std::move(Other.FPath);
        FGateHeld = std::exchange(Other.FGateHeld, false);
        FFailure = std::move(Other.FFailure);
    }
    return *this;
}

TMappingHandle::~TMappingHandle() { Close(); }

void TMappingHandle::LockGate() {
    if (*this && !FGateHeld) FGateHeld = SetOfdLock(static_cast<int>(FNative), kGateByte, F_WRLCK, true);
}

void TMappingHandle::ReleaseGate() noexcept {
    if (*this && FGateHeld) {
        SetOfdLock(static_cast<int>(FNative), kGateByte, F_UNLCK, false);
        FGateHeld = false;
    }
}

TTextLock TMappingHandle::LockText(TLockKind Kind) const {
    if (!*this) return {};
    // flock, not a byte lock: it costs about a third less per pair, and the
    // text is the one thing flock guards.
    const int operation = Kind == TLockKind::Shared ? LOCK_SH : LOCK_EX;
    if (Retrying([&] { return flock(static_cast<int>(FNative), operation); }) != 0) return {};
    return TTextLock(FNative);
}

void TMappingHandle::Close() noexcept {
    if (!*this) return;
    LockGate();
    // Under the gate nobody attaches, so if we are alone the name goes with us.
    const int fd = static_cast<int>(FNative);
    if (FGateHeld && IsLinked(fd) && NobodyElseHolds(fd)) shm_unlink(FPath.c_str());
    // Closing drops the holder lock and the gate together.
    close(fd);
    FNative = kNoNative;
    FLength = 0;
    FGateHeld = false;
}

// --- Opening and creating -----------------------------------------------

TMappingHandle OpenMapping(std::string_view Name) {
    const std::string path = ObjectPathFor(Name);
    if (path.empty()) return Failed(TMappingError::BadName);
    for (;;) {
        const int fd = OpenExisting(path, O_RDWR);
        if (fd < 0) return Failed(errno == ENOENT ? TMappingError::NotFound : TMappingError::NotOurs, errno, path);
        TMappingHandle handle(fd, path);
        const TGateEntry entry = EnterGate(fd, TJoin::AsHolder);
        switch (entry.outcome) {
            case TGateOutcome::Live:
                handle.FGateHeld = true;
                handle.FLength = entry.length;
                return handle;
            case TGateOutcome::Unlinked:
                continue;
            case TGateOutcome::Stale:
            case TGateOutcome::Failed:
                // A stale object counts as gone; closing drops our locks
                // without unlinking it: the creator will clear and reuse it.
                close(fd);
                handle.FNative = TMappingHandle::kNoNative;
                return Failed(TMappingError::NotFound, 0, path);
        }
    }
}

TMappingHandle CreateMapping(std::string_view Name, std::size_t Length) {
    const std::string path = ObjectPathFor(Name);
    if (path.empty()) return Failed(TMappingError::BadName);
    if (Length == 0 || Length > static_cast<std::size_t>(LLONG_MAX)) return Failed(TMappingError::BadLength);
    for (;;) {
        int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // The umask may have narrowed the mode; make it exactly 0600.
            if (fchmod(fd, 0600) != 0) {
                const int error = errno;
                close(fd);
                shm_unlink(path.c_str());
                return Failed(TMappingError::SystemError, error, path);
            }
        } else if (errno == EEXIST) {
            fd = OpenExisting(path, O_RDWR);
            if (fd < 0) {
                if (errno == ENOENT) continue;  // the last holder just removed it
                return Failed(TMappingError::NotOurs, errno, path);
            }
        } else {
            return Failed(TMappingError::SystemError, errno, path);
        }

        TMappingHandle handle(fd, path);
        const TGateEntry entry = EnterGate(fd, TJoin::AsHolder);
        handle.FGateHeld = entry.outcome != TGateOutcome::Failed;
        switch (entry.outcome) {
            case TGateOutcome::Live:
                handle.FLength = entry.length;
                return handle;
            case TGateOutcome::Unlinked:
                continue;
            case TGateOutcome::Stale: {
                // Nobody else holds it: it is new, or left by killed holders.
                // Shrinking to 0 first clears old bytes; growing alone keeps them.
                const auto size = static_cast<off_t>(Length);
                if (Retrying([&] { return ftruncate(fd, 0); }) != 0 ||
                    Retrying([&] { return ftruncate(fd, size); }) != 0 || !HoldShared(fd)) {
                    // The handle's close unlinks what we could not set up.
                    return Failed(TMappingError::SystemError, errno, path);
                }
                handle.FLength = Length;
                return handle;
            }
            case TGateOutcome::Failed:
                return Failed(TMappingError::SystemError, errno, path);
        }
    }
}

void CloseMapping(TMappingHandle& Handle) noexcept { Handle.Close(); }

std::optional<std::string> SnapshotMapping(std::string_view Name, std::size_t Length) {
    const std::string path = ObjectPathFor(Name);
    if (path.empty()) return std::nullopt;
    // Read-write only because the gate is a write lock; the view is read-only.
    const int fd = OpenExisting(path, O_RDWR);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> snapshot;
    // The probe's failure leaves nothing behind, and closing drops its lock when
    // it succeeds, so we never count as a holder.
    const TGateEntry entry = EnterGate(fd, TJoin::AsOnlooker);
    if (entry.outcome == TGateOutcome::Live && entry.length == Length && Length > 0 &&
        Retrying([&] { return flock(fd, LOCK_SH); }) == 0) {
        void* data = mmap(nullptr, entry.length, PROT_READ, MAP_SHARED, fd, 0);
        if (data != MAP_FAILED) {
            snapshot.emplace(static_cast<const char*>(data), entry.length);
            munmap(data, entry.length);
        }
    }
    close(fd);
    return snapshot;
}

// --- Views --------------------------------------------------------------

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

TMappedView MapView(const TMappingHandle& Handle, std::size_t Length) {
    if (!Handle) return TMappedView(Handle.Failure());
    // Only an object of exactly the holder's length is mapped: a shorter one
    // would fault past its end (SIGBUS), a longer one belongs to holders whose
    // text our counter would overwrite.
    if (Length == 0 || Handle.Length() != Length)
        return TMappedView({TMappingError::WrongLength, 0, std::to_string(Handle.Length()) + " bytes"});
    void* data = mmap(nullptr, Length, PROT_READ | PROT_WRITE, MAP_SHARED, static_cast<int>(Handle.FNative), 0);
    if (data == MAP_FAILED) return TMappedView({TMappingError::SystemError, errno, Handle.FPath});
    return TMappedView(static_cast<char*>(data), Length);
}

void UnmapView(TMappedView& View) noexcept {
    if (View.FData != nullptr) munmap(std::exchange(View.FData, nullptr), std::exchange(View.FLength, 0));
}

// Callers hold the gate (see TMappingHandle::LockGate), which orders updates.
std::int32_t AddToCounter(TMappedView& View, std::size_t Offset, std::int32_t Delta) {
    std::int32_t value;
    std::memcpy(&value, View.Data() + Offset, sizeof value);
    value += Delta;
    std::memcpy(View.Data() + Offset, &value, sizeof value);
    return value;
}

// --- Failures -----------------------------------------------------------

std::string DescribeFailure(const TMappingFailure& Failure) {
    std::string text;
    switch (Failure.Error) {
        case TMappingError::None: return "no failure";
        case TMappingError::BadName: text = "the name is not a valid object name"; break;
        case TMappingError::BadLength: text = "the length cannot be mapped"; break;
        case TMappingError::NotFound: text = "no live block"; break;
        case TMappingError::NotOurs: text = "the object is not ours"; break;
        case TMappingError::WrongLength: text = "the block has another length"; break;
        case TMappingError::NoSpace: text = "no room for the block"; break;
        case TMappingError::TimedOut: text = "another process held the block too long"; break;
        case TMappingError::InUse: text = "a live holder has the block"; break;
        case TMappingError::SystemError: text = "a system call failed"; break;
    }
    if (!Failure.Detail.empty()) text += ": " + Failure.Detail;
    if (Failure.SystemCode != 0) text += std::string(" (") + std::strerror(Failure.SystemCode) + ")";
    return text;
}

}  // namespace platform
