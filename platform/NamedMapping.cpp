#include "NamedMapping.h"

#include <cerrno>
#include <climits>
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

bool IsLinked(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && st.st_nlink > 0;
}

}  // namespace

// --- TTextLock ----------------------------------------------------------

TTextLock::TTextLock(TTextLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TTextLock& TTextLock::operator=(TTextLock&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

TTextLock::~TTextLock() { Release(); }

void TTextLock::Release() noexcept {
    if (fd_ >= 0) flock(std::exchange(fd_, -1), LOCK_UN);
}

// --- TMappingHandle -----------------------------------------------------

TMappingHandle::TMappingHandle(TMappingHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      length_(std::exchange(other.length_, 0)),
      path_(std::move(other.path_)),
      gateHeld_(std::exchange(other.gateHeld_, false)) {}

TMappingHandle& TMappingHandle::operator=(TMappingHandle&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        length_ = std::exchange(other.length_, 0);
        path_ = std::move(other.path_);
        gateHeld_ = std::exchange(other.gateHeld_, false);
    }
    return *this;
}

TMappingHandle::~TMappingHandle() { Close(); }

void TMappingHandle::LockGate() {
    if (fd_ >= 0 && !gateHeld_) gateHeld_ = SetOfdLock(fd_, kGateByte, F_WRLCK, true);
}

void TMappingHandle::ReleaseGate() noexcept {
    if (fd_ >= 0 && gateHeld_) {
        SetOfdLock(fd_, kGateByte, F_UNLCK, false);
        gateHeld_ = false;
    }
}

TTextLock TMappingHandle::LockText(TLockKind kind) const {
    if (fd_ < 0) return {};
    // flock, not a byte lock: it costs about a third less per pair, and the
    // text is the one thing flock guards.
    const int operation = kind == TLockKind::Shared ? LOCK_SH : LOCK_EX;
    if (Retrying([&] { return flock(fd_, operation); }) != 0) return {};
    return TTextLock(fd_);
}

void TMappingHandle::Close() noexcept {
    if (fd_ < 0) return;
    LockGate();
    // Under the gate nobody attaches, so if we are alone the name goes with us.
    if (gateHeld_ && IsLinked(fd_) && NobodyElseHolds(fd_)) shm_unlink(path_.c_str());
    // Closing drops the holder lock and the gate together.
    close(std::exchange(fd_, -1));
    length_ = 0;
    gateHeld_ = false;
}

// --- Opening and creating -----------------------------------------------

std::string ObjectPathFor(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameBytes) return {};
    if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return {};
    return "/" + std::string(name);
}

TMappingHandle OpenFileMapping(std::string_view name) {
    const std::string path = ObjectPathFor(name);
    if (path.empty()) return {};
    for (;;) {
        const int fd = OpenExisting(path, O_RDWR);
        if (fd < 0) return {};
        TMappingHandle handle(fd, path);
        const TGateEntry entry = EnterGate(fd, TJoin::AsHolder);
        switch (entry.outcome) {
            case TGateOutcome::Live:
                handle.gateHeld_ = true;
                handle.length_ = entry.length;
                return handle;
            case TGateOutcome::Unlinked:
                continue;
            case TGateOutcome::Stale:
            case TGateOutcome::Failed:
                // A stale object counts as gone; closing drops our locks
                // without unlinking it: the creator will clear and reuse it.
                close(std::exchange(handle.fd_, -1));
                return {};
        }
    }
}

TMappingHandle CreateFileMapping(std::string_view name, std::size_t length) {
    const std::string path = ObjectPathFor(name);
    if (path.empty() || length == 0 || length > static_cast<std::size_t>(LLONG_MAX)) return {};
    for (;;) {
        int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // The umask may have narrowed the mode; make it exactly 0600.
            if (fchmod(fd, 0600) != 0) {
                close(fd);
                shm_unlink(path.c_str());
                return {};
            }
        } else if (errno == EEXIST) {
            fd = OpenExisting(path, O_RDWR);
            if (fd < 0) {
                if (errno == ENOENT) continue;  // the last holder just removed it
                return {};
            }
        } else {
            return {};
        }

        TMappingHandle handle(fd, path);
        const TGateEntry entry = EnterGate(fd, TJoin::AsHolder);
        handle.gateHeld_ = entry.outcome != TGateOutcome::Failed;
        switch (entry.outcome) {
            case TGateOutcome::Live:
                handle.length_ = entry.length;
                return handle;
            case TGateOutcome::Unlinked:
                continue;
            case TGateOutcome::Stale: {
                // Nobody else holds it: it is new, or left by killed holders.
                // Shrinking to 0 first clears old bytes; growing alone keeps them.
                const auto size = static_cast<off_t>(length);
                if (Retrying([&] { return ftruncate(fd, 0); }) != 0 ||
                    Retrying([&] { return ftruncate(fd, size); }) != 0 || !HoldShared(fd)) {
                    return {};  // the handle's close unlinks what we could not set up
                }
                handle.length_ = length;
                return handle;
            }
            case TGateOutcome::Failed:
                return {};
        }
    }
}

void CloseHandle(TMappingHandle& handle) noexcept { handle.Close(); }

std::optional<std::string> SnapshotFileMapping(std::string_view name) {
    const std::string path = ObjectPathFor(name);
    if (path.empty()) return std::nullopt;
    // Read-write only because the gate is a write lock; the view is read-only.
    const int fd = OpenExisting(path, O_RDWR);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> snapshot;
    // The probe's failure leaves nothing behind, and closing drops its lock when
    // it succeeds, so we never count as a holder.
    const TGateEntry entry = EnterGate(fd, TJoin::AsOnlooker);
    if (entry.outcome == TGateOutcome::Live && entry.length > 0 &&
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

TMappedView::TMappedView(TMappedView&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), length_(std::exchange(other.length_, 0)) {}

TMappedView& TMappedView::operator=(TMappedView&& other) noexcept {
    if (this != &other) {
        UnmapViewOfFile(*this);
        data_ = std::exchange(other.data_, nullptr);
        length_ = std::exchange(other.length_, 0);
    }
    return *this;
}

TMappedView::~TMappedView() { UnmapViewOfFile(*this); }

TMappedView MapViewOfFile(const TMappingHandle& handle) {
    // The length is the object's own, so the view never reaches past its end
    // (which would raise SIGBUS on access).
    const std::size_t length = handle.Length();
    if (!handle || length == 0) return {};
    void* data = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, handle.Descriptor(), 0);
    if (data == MAP_FAILED) return {};
    return TMappedView(static_cast<char*>(data), length);
}

void UnmapViewOfFile(TMappedView& view) noexcept {
    if (view.data_ != nullptr) munmap(std::exchange(view.data_, nullptr), std::exchange(view.length_, 0));
}

}  // namespace platform
