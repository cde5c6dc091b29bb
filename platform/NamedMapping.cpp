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
constexpr long long kTextByte = kGateByte + 1;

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

bool IsLinked(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && st.st_nlink > 0;
}

// True when no other process holds the object. Only for a descriptor that
// holds no flock yet, or one whose shared lock may be lost: a failed
// conversion from LOCK_SH drops the shared lock.
bool NobodyElseHolds(int fd) {
    return Retrying([&] { return flock(fd, LOCK_EX | LOCK_NB); }) == 0;
}

bool HoldShared(int fd) {
    return Retrying([&] { return flock(fd, LOCK_SH | LOCK_NB); }) == 0;
}

enum class TGateOutcome { Live, Stale, Unlinked, Failed };

// Takes the gate on an opened object and tells what it found. With Live the
// caller now holds the object shared; with Stale it holds it exclusively.
TGateOutcome EnterGate(int fd, short gateType) {
    if (!SetOfdLock(fd, kGateByte, gateType, true)) return TGateOutcome::Failed;
    // The last holder may have unlinked the object between our open and the gate.
    if (!IsLinked(fd)) return TGateOutcome::Unlinked;
    if (NobodyElseHolds(fd)) return TGateOutcome::Stale;
    return HoldShared(fd) ? TGateOutcome::Live : TGateOutcome::Failed;
}

}  // namespace

// --- TRangeLock ---------------------------------------------------------

TRangeLock::TRangeLock(TRangeLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), offset_(other.offset_) {}

TRangeLock& TRangeLock::operator=(TRangeLock&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = std::exchange(other.fd_, -1);
        offset_ = other.offset_;
    }
    return *this;
}

TRangeLock::~TRangeLock() { Release(); }

void TRangeLock::Release() noexcept {
    if (fd_ >= 0) SetOfdLock(std::exchange(fd_, -1), offset_, F_UNLCK, false);
}

// --- TMappingHandle -----------------------------------------------------

TMappingHandle::TMappingHandle(TMappingHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      gateHeld_(std::exchange(other.gateHeld_, false)) {}

TMappingHandle& TMappingHandle::operator=(TMappingHandle&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        gateHeld_ = std::exchange(other.gateHeld_, false);
    }
    return *this;
}

TMappingHandle::~TMappingHandle() { Close(); }

std::size_t TMappingHandle::Length() const {
    struct stat st {};
    if (fd_ < 0 || fstat(fd_, &st) != 0 || st.st_size < 0) return 0;
    return static_cast<std::size_t>(st.st_size);
}

void TMappingHandle::LockGate() {
    if (fd_ >= 0 && !gateHeld_) gateHeld_ = SetOfdLock(fd_, kGateByte, F_WRLCK, true);
}

void TMappingHandle::ReleaseGate() noexcept {
    if (fd_ >= 0 && gateHeld_) {
        SetOfdLock(fd_, kGateByte, F_UNLCK, false);
        gateHeld_ = false;
    }
}

TRangeLock TMappingHandle::LockText(TLockKind kind) const {
    if (fd_ < 0) return {};
    const short type = kind == TLockKind::Shared ? F_RDLCK : F_WRLCK;
    if (!SetOfdLock(fd_, kTextByte, type, true)) return {};
    return TRangeLock(fd_, kTextByte);
}

void TMappingHandle::Close() noexcept {
    if (fd_ < 0) return;
    LockGate();
    // Under the gate nobody attaches, so if we are alone the name goes with us.
    // Losing our shared lock to the failed conversion is harmless: we leave.
    if (gateHeld_ && IsLinked(fd_) && NobodyElseHolds(fd_)) shm_unlink(path_.c_str());
    // Closing drops the flock and the gate together.
    close(std::exchange(fd_, -1));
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
        switch (EnterGate(fd, F_WRLCK)) {
            case TGateOutcome::Live:
                handle.gateHeld_ = true;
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
        switch (EnterGate(fd, F_WRLCK)) {
            case TGateOutcome::Live:
                handle.gateHeld_ = true;
                return handle;
            case TGateOutcome::Unlinked:
                continue;
            case TGateOutcome::Stale: {
                // Nobody else holds it: it is new, or left by killed holders.
                // Shrinking to 0 first clears old bytes; growing alone keeps them.
                const auto size = static_cast<off_t>(length);
                if (Retrying([&] { return ftruncate(fd, 0); }) != 0 ||
                    Retrying([&] { return ftruncate(fd, size); }) != 0 || !HoldShared(fd)) {
                    handle.gateHeld_ = true;
                    return {};  // the handle's close unlinks what we could not set up
                }
                handle.gateHeld_ = true;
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
    // The probe leaves no flock behind when it fails, and closing drops it
    // when it succeeds, so we never count as a holder.
    if (SetOfdLock(fd, kGateByte, F_WRLCK, true) && IsLinked(fd) && !NobodyElseHolds(fd) &&
        SetOfdLock(fd, kTextByte, F_RDLCK, true)) {
        struct stat st {};
        if (fstat(fd, &st) == 0 && st.st_size > 0) {
            const auto length = static_cast<std::size_t>(st.st_size);
            void* data = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
            if (data != MAP_FAILED) {
                snapshot.emplace(static_cast<const char*>(data), length);
                munmap(data, length);
            }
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
    // The length comes from fstat, so the view never reaches past the end of
    // the object (which would raise SIGBUS on access).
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
