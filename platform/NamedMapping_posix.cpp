// Named mappings on POSIX shared memory: the block "NAME" is the object
// "/NAME" (/dev/shm/NAME). Liveness rests on OFD locks on one byte far past
// any data, the holder byte, which the kernel drops with the process, so
// SIGKILL cannot leave a block that later openers mistake for a live one:
//   - every holder keeps a read lock on the holder byte;
//   - a write lock on it is granted only to someone alone on the block, who
//     may then set the block up (new or left by killed holders) or remove
//     its name (the last holder leaving, or a discard);
//   - an attacher takes the read lock, waiting while someone is alone on the
//     block, and then tries to turn it into the write lock: refused means
//     live holders, granted means it is alone and sets the block up, then
//     turns the write lock back into the read lock. Waiters therefore never
//     join a half-made block;
//   - the last holder leaving is the one whose try for the write lock is
//     granted; nobody waits for it, and it removes the name.
// After taking its lock an attacher checks the link count: a name removed
// between its open and its lock sends it back to open the name again.
//
// Length rule: an object found with nobody on it is reset only when its
// length is 0 or exactly the holder's (what a killed creator or killed
// holders leave); any other is another program's and is left alone. Setting
// up reserves the pages at once, so a full /dev/shm fails the attach instead
// of a later store (SIGBUS).
//
// The counter, the block's last four bytes, is updated with an atomic add
// when it is aligned (a text area whose size is a multiple of 4). Only an
// unaligned one needs the gate, a write lock on the byte before the holder
// byte, around its plain update.
//
// Texts are guarded by flock on the holder's descriptor, shared for reads and
// exclusive for writes, so a reader never sees a half-written text.
//
// A snapshot (peek) takes no lock on the holder byte, so it never keeps a
// block alive: it asks who holds it (F_OFD_GETLK), waits while someone is
// alone on it, and copies under the text lock with pread, which a racing
// reset can cut short but never fault.
//
// No call waits longer than kWaitBound for another process (one stopped in
// the middle of a setup, or of a text copy): then it fails with TimedOut.
// Every wait is a non-blocking attempt repeated with short sleeps, so the
// uncontended path costs one system call per lock.

#include "NamedMapping.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

using TClock = std::chrono::steady_clock;

constexpr auto kWaitBound = std::chrono::seconds(1);
constexpr auto kFirstPause = std::chrono::microseconds(50);
constexpr auto kLongestPause = std::chrono::milliseconds(5);

// Lock bytes far past any data (a block is at most 2 GiB + 4 bytes), so holders
// of every size agree on them. OFD locks may lie beyond the end of the file.
constexpr long long kGateByte = 1LL << 40;
constexpr long long kHolderByte = kGateByte + 1;

// Where glibc keeps the objects, for messages.
constexpr const char* kShmDirectory = "/dev/shm";

// The one place that retries interrupted calls: every wrapper below goes
// through it, so a signal never turns into a spurious failure.
template <typename TCall>
int Retrying(TCall Call) {
    int result;
    do {
        result = Call();
    } while (result == -1 && errno == EINTR);
    return result;
}

// One deadline for all the waits of one call, started by its first wait.
class TDeadline {
public:
    bool Passed() {
        const auto now = TClock::now();
        if (!FAt) FAt = now + kWaitBound;
        return now >= *FAt;
    }

private:
    std::optional<TClock::time_point> FAt;
};

enum class TWait { Granted, TimedOut, Failed };

// Repeats `attempt` (0 or an errno) while the lock it tries is taken by
// someone else, until `deadline` passes. errno tells why on Failed.
template <typename TAttempt>
TWait WaitFor(TDeadline& Deadline, TAttempt Attempt) {
    auto pause = std::chrono::duration_cast<std::chrono::microseconds>(kFirstPause);
    for (;;) {
        const int error = Attempt();
        if (error == 0) return TWait::Granted;
        if (error != EAGAIN && error != EACCES && error != EWOULDBLOCK) {
            errno = error;
            return TWait::Failed;
        }
        if (Deadline.Passed()) return TWait::TimedOut;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::duration_cast<std::chrono::microseconds>(kLongestPause));
    }
}

// One non-blocking OFD lock call on one byte: 0, or the errno.
int TryOfdLock(int Descriptor, long long Offset, short Type) {
    struct flock lock {};
    lock.l_type = Type;
    lock.l_whence = SEEK_SET;
    lock.l_start = Offset;
    lock.l_len = 1;
    return Retrying([&] { return fcntl(Descriptor, F_OFD_SETLK, &lock); }) == 0 ? 0 : errno;
}

TWait WaitForOfdLock(int Descriptor, long long Offset, short Type, TDeadline& Deadline) {
    return WaitFor(Deadline, [&] { return TryOfdLock(Descriptor, Offset, Type); });
}

// The lock type that keeps us from a write lock on the holder byte: F_UNLCK
// when nobody holds it, F_RDLCK for live holders, F_WRLCK for someone alone.
short HolderLockSeen(int Descriptor) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kHolderByte;
    lock.l_len = 1;
    if (Retrying([&] { return fcntl(Descriptor, F_OFD_GETLK, &lock); }) != 0) return F_WRLCK;
    return lock.l_type;
}

// An unaligned counter is updated in plain steps, under the gate.
bool NeedsGate(std::size_t Length) { return Length % alignof(std::int32_t) != 0; }

std::string ShownPath(const std::string& Path) { return kShmDirectory + Path; }

TMappingFailure Failure(TMappingError Error, int SystemCode, std::string Detail) {
    return {Error, SystemCode, std::move(Detail)};
}

// Why the object under the name is not one we may use, or None: anything but
// a regular file owned by us and closed to everyone else is a squatter's.
TMappingFailure CheckOurs(const struct stat& Status, const std::string& Path) {
    const std::string shown = ShownPath(Path);
    if (!S_ISREG(Status.st_mode)) return Failure(TMappingError::NotOurs, 0, shown + " is not a regular file");
    if (Status.st_uid != geteuid())
        return Failure(TMappingError::NotOurs, 0, shown + " belongs to uid " + std::to_string(Status.st_uid));
    if ((Status.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(Status.st_mode & 07777));
        return Failure(TMappingError::NotOurs, 0, shown + " is open to other users (mode " + mode + ")");
    }
    return {};
}

// Opens what is under the name; -1 with the failure otherwise (NotFound
// when nothing is).
int OpenExisting(const std::string& Path, int Access, TMappingFailure& Reason) {
    // O_NONBLOCK keeps a FIFO or device put under the name from hanging us.
    const int fd = shm_open(Path.c_str(), Access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd >= 0) return fd;
    const int error = errno;
    const std::string shown = ShownPath(Path);
    if (error == ENOENT) {
        Reason = Failure(TMappingError::NotFound, 0, "no block " + shown);
    } else if (error == ELOOP) {
        Reason = Failure(TMappingError::NotOurs, 0, shown + " is a symbolic link");
    } else if (error == EACCES || error == EISDIR || error == ENXIO) {
        Reason = Failure(TMappingError::NotOurs, error, "cannot open " + shown);
    } else {
        Reason = Failure(TMappingError::SystemError, error, "cannot open " + shown);
    }
    return -1;
}

enum class TPlace { Holder, Alone, TimedOut, Failed };

// Takes the read lock on the holder byte, waiting while someone is alone on
// the block, and tells whether anybody else holds it. With Alone the caller
// holds the holder byte exclusively.
TPlace TakePlace(int Descriptor, TDeadline& Deadline) {
    switch (WaitForOfdLock(Descriptor, kHolderByte, F_RDLCK, Deadline)) {
        case TWait::Granted: break;
        case TWait::TimedOut: return TPlace::TimedOut;
        case TWait::Failed: return TPlace::Failed;
    }
    // A refused try leaves our read lock in place.
    return TryOfdLock(Descriptor, kHolderByte, F_WRLCK) == 0 ? TPlace::Alone : TPlace::Holder;
}

TMappingFailure TimedOut(const std::string& Path) {
    return Failure(TMappingError::TimedOut, 0,
                   "another process kept " + ShownPath(Path) + " locked for over a second (is it stopped?)");
}

// What an attacher that took its place learns of the object, into `st`; the
// failure when it must not use it.
TMappingFailure Examine(int Descriptor, TPlace Place, const std::string& Path, struct stat& Status) {
    if (Place == TPlace::Failed || fstat(Descriptor, &Status) != 0)
        return Failure(TMappingError::SystemError, errno, ShownPath(Path));
    if (Place == TPlace::TimedOut) return TimedOut(Path);
    return CheckOurs(Status, Path);
}

// Sets up a block we are alone on, by the length rule: zeroed (shrinking to
// 0 first, since growing alone keeps old bytes) and its pages reserved, then
// opened to joiners. On failure the caller removes what is there unless it
// was refused by the rule (WrongLength), which leaves it as it was.
TMappingFailure SetUp(int Descriptor, const struct stat& Status, std::size_t Length, const std::string& Path) {
    const auto length = static_cast<std::size_t>(Status.st_size);
    if (length != 0 && length != Length)
        return Failure(TMappingError::WrongLength, 0,
                       ShownPath(Path) + " is " + std::to_string(length) + " bytes, not " + std::to_string(Length) +
                           ", and has no holder: another program's object, left alone");
    // The umask may have narrowed the mode of the object we made.
    if ((Status.st_mode & 0777) != 0600 && fchmod(Descriptor, 0600) != 0)
        return Failure(TMappingError::SystemError, errno, ShownPath(Path));
    if (length != 0 && Retrying([&] { return ftruncate(Descriptor, 0); }) != 0)
        return Failure(TMappingError::SystemError, errno, ShownPath(Path));
    int error;
    do {
        error = posix_fallocate(Descriptor, 0, static_cast<off_t>(Length));
    } while (error == EINTR);
    if (error == ENOSPC)
        return Failure(TMappingError::NoSpace, error,
                       "cannot reserve " + std::to_string(Length) + " bytes in " + kShmDirectory);
    if (error != 0) return Failure(TMappingError::SystemError, error, ShownPath(Path));
    // Turning our own write lock into a read lock is always granted.
    if (TryOfdLock(Descriptor, kHolderByte, F_RDLCK) != 0) return Failure(TMappingError::SystemError, errno, ShownPath(Path));
    return {};
}

}  // namespace

// --- TTextLock ----------------------------------------------------------

void TTextLock::Release() noexcept {
    if (FLock != kNoLock) flock(static_cast<int>(std::exchange(FLock, kNoLock)), LOCK_UN);
}

// --- TMappingHandle -----------------------------------------------------

// Taken only where the counter needs it (see the top of this file). A gate not
// had within the bound stays unheld; the update then goes ahead without it.
void TMappingHandle::LockGate() {
    if (!*this || FGateHeld || !NeedsGate(FLength)) return;
    TDeadline deadline;
    FGateHeld = WaitForOfdLock(static_cast<int>(FNative), kGateByte, F_WRLCK, deadline) == TWait::Granted;
}

void TMappingHandle::ReleaseGate() noexcept {
    if (*this && FGateHeld) {
        TryOfdLock(static_cast<int>(FNative), kGateByte, F_UNLCK);
        FGateHeld = false;
    }
}

TTextLock TMappingHandle::LockText(TLockKind Kind) const {
    if (!*this) return {};
    // flock, not a byte lock: it costs about a third less per pair, and the
    // text is the one thing flock guards.
    const int fd = static_cast<int>(FNative);
    const int operation = (Kind == TLockKind::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    TDeadline deadline;
    const TWait wait = WaitFor(deadline, [&] { return Retrying([&] { return flock(fd, operation); }) == 0 ? 0 : errno; });
    return wait == TWait::Granted ? TTextLock(FNative) : TTextLock();
}

void TMappingHandle::Close() noexcept {
    if (!*this) return;
    const int fd = static_cast<int>(FNative);
    // Granted only to the last holder: the name goes with it. Never waits,
    // and our view and descriptor go whatever the answer.
    if (TryOfdLock(fd, kHolderByte, F_WRLCK) == 0) {
        struct stat st {};
        if (fstat(fd, &st) == 0 && st.st_nlink > 0) shm_unlink(FPath.c_str());
    }
    // Closing drops the holder lock, and the gate if we hold it.
    close(fd);
    FNative = kNoNative;
    FLength = 0;
    FGateHeld = false;
}

// --- Names --------------------------------------------------------------

TMappingFailure CheckMappingName(std::string_view Name) {
    auto bad = [](std::string Why) { return Failure(TMappingError::BadName, 0, std::move(Why)); };
    if (Name.empty()) return bad("the name is empty");
    if (Name == "." || Name == "..") return bad("the name cannot be \".\" or \"..\"");
    if (Name.find('/') != std::string_view::npos) return bad("the name contains '/'");
    if (Name.find('\0') != std::string_view::npos) return bad("the name contains a NUL byte");
    if (Name.size() > NAME_MAX) return bad("the name is longer than " + std::to_string(NAME_MAX) + " bytes");
    return {};
}

namespace {

// The block's POSIX object name for "NAME" ("/NAME"); the failure when POSIX
// cannot take the name.
std::string ObjectPathFor(std::string_view Name, TMappingFailure& Reason) {
    Reason = CheckMappingName(Name);
    return Reason.Error == TMappingError::None ? "/" + std::string(Name) : std::string();
}

}  // namespace

// --- Opening and creating -----------------------------------------------

TMappingHandle OpenMapping(std::string_view Name) {
    TMappingFailure failure;
    const std::string path = ObjectPathFor(Name, failure);
    if (path.empty()) return TMappingHandle(failure);
    TDeadline deadline;
    for (;;) {
        const int fd = OpenExisting(path, O_RDWR, failure);
        if (fd < 0) return TMappingHandle(failure);
        const TPlace place = TakePlace(fd, deadline);
        struct stat st {};
        failure = Examine(fd, place, path, st);
        if (failure.Error != TMappingError::None) {
            close(fd);
            return TMappingHandle(failure);
        }
        // The last holder removed the name between our open and our lock.
        const bool unlinked = st.st_nlink == 0;
        // Nobody holds it: it is new or stale, and the creator sets it up.
        // Closing drops our lock without removing anything.
        if (place == TPlace::Alone && !unlinked) {
            close(fd);
            return TMappingHandle(Failure(TMappingError::NotFound, 0, "no live block " + ShownPath(path)));
        }
        // Length 0 with holders: its creator was killed while setting it up,
        // and others are here as we are. Leave and come again.
        if (unlinked || st.st_size == 0) {
            close(fd);
            if (deadline.Passed()) return TMappingHandle(TimedOut(path));
            continue;
        }
        TMappingHandle handle(fd, path);
        handle.FLength = static_cast<std::size_t>(st.st_size);
        handle.LockGate();
        return handle;
    }
}

TMappingHandle CreateMapping(std::string_view Name, std::size_t Length) {
    TMappingFailure failure;
    const std::string path = ObjectPathFor(Name, failure);
    if (path.empty()) return TMappingHandle(failure);
    if (Length == 0 || Length > static_cast<std::size_t>(LLONG_MAX))
        return TMappingHandle(Failure(TMappingError::BadLength, 0, std::to_string(Length) + " bytes"));
    TDeadline deadline;
    for (;;) {
        TPlace place;
        int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // Ours alone unless an opener found it first.
            place = TryOfdLock(fd, kHolderByte, F_WRLCK) == 0 ? TPlace::Alone : TakePlace(fd, deadline);
        } else if (errno == EEXIST) {
            fd = OpenExisting(path, O_RDWR, failure);
            if (fd < 0) {
                if (failure.Error == TMappingError::NotFound) continue;  // the last holder just removed it
                return TMappingHandle(failure);
            }
            place = TakePlace(fd, deadline);
        } else {
            return TMappingHandle(Failure(TMappingError::SystemError, errno, "cannot create " + ShownPath(path)));
        }

        struct stat st {};
        failure = Examine(fd, place, path, st);
        if (failure.Error != TMappingError::None) {
            close(fd);
            return TMappingHandle(failure);
        }
        if (st.st_nlink == 0 || (place == TPlace::Holder && st.st_size == 0)) {
            // Removed meanwhile, or a killed creator's with others here (see OpenMapping).
            close(fd);
            if (deadline.Passed()) return TMappingHandle(TimedOut(path));
            continue;
        }
        if (place == TPlace::Alone) {
            failure = SetUp(fd, st, Length, path);
            if (failure.Error != TMappingError::None) {
                // Alone on it, we remove what the rule let us touch.
                if (failure.Error != TMappingError::WrongLength) shm_unlink(path.c_str());
                close(fd);
                return TMappingHandle(failure);
            }
        }
        TMappingHandle handle(fd, path);
        handle.FLength = static_cast<std::size_t>(place == TPlace::Alone ? Length : st.st_size);
        handle.LockGate();
        return handle;
    }
}

void CloseMapping(TMappingHandle& Handle) noexcept { Handle.Close(); }

namespace {

// Removes the name of the object open on `fd` when nobody holds it and the
// length rule allows.
TMappingFailure RemoveIfStale(int Descriptor, const std::string& Path, std::size_t Length) {
    struct stat st {};
    if (fstat(Descriptor, &st) != 0) return Failure(TMappingError::SystemError, errno, ShownPath(Path));
    if (TMappingFailure failure = CheckOurs(st, Path); failure.Error != TMappingError::None) return failure;
    if (TryOfdLock(Descriptor, kHolderByte, F_WRLCK) != 0)
        return Failure(TMappingError::InUse, 0, "a live holder has " + ShownPath(Path));
    // Alone on it now: nobody can join or remove it until we close.
    if (fstat(Descriptor, &st) != 0) return Failure(TMappingError::SystemError, errno, ShownPath(Path));
    if (st.st_nlink == 0) return Failure(TMappingError::NotFound, 0, "no block " + ShownPath(Path));
    if (st.st_size != 0 && static_cast<std::size_t>(st.st_size) != Length)
        return Failure(TMappingError::WrongLength, 0,
                       ShownPath(Path) + " is " + std::to_string(st.st_size) + " bytes, not " +
                           std::to_string(Length) + ": another program's object, left alone");
    if (shm_unlink(Path.c_str()) != 0)
        return Failure(TMappingError::SystemError, errno, "cannot remove " + ShownPath(Path));
    return {};
}

}  // namespace

TMappingFailure DiscardStaleMapping(std::string_view Name, std::size_t Length) {
    TMappingFailure failure;
    const std::string path = ObjectPathFor(Name, failure);
    if (path.empty()) return failure;
    const int fd = OpenExisting(path, O_RDWR, failure);
    if (fd < 0) return failure;
    failure = RemoveIfStale(fd, path, Length);
    close(fd);
    return failure;
}

std::optional<std::string> SnapshotMapping(std::string_view Name, std::size_t Length) {
    TMappingFailure failure;
    const std::string path = ObjectPathFor(Name, failure);
    if (path.empty() || Length == 0) return std::nullopt;
    // Read-only: we take no lock but the text lock, and read with pread, so
    // that a reset racing us can shorten what we read but never fault us.
    const int fd = OpenExisting(path, O_RDONLY, failure);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> snapshot;
    struct stat st {};
    TDeadline deadline;
    // Live means holders with a read lock; someone alone on it is setting it
    // up or removing it, and is waited for.
    short seen = F_WRLCK;
    if (fstat(fd, &st) == 0 && CheckOurs(st, path).Error == TMappingError::None && st.st_nlink > 0 &&
        static_cast<std::size_t>(st.st_size) >= Length) {
        WaitFor(deadline, [&] {
            seen = HolderLockSeen(fd);
            return seen == F_WRLCK ? EAGAIN : 0;
        });
    }
    if (seen == F_RDLCK) {
        const TWait locked = WaitFor(deadline, [&] { return Retrying([&] { return flock(fd, LOCK_SH | LOCK_NB); }) == 0 ? 0 : errno; });
        if (locked == TWait::Granted) {
            std::string bytes(Length, '\0');
            const ssize_t got = Retrying([&] { return static_cast<int>(pread(fd, bytes.data(), Length, 0)); });
            if (got >= 0 && static_cast<std::size_t>(got) == Length) snapshot = std::move(bytes);
        }
    }
    // Closing drops the text lock.
    close(fd);
    return snapshot;
}

// --- Views --------------------------------------------------------------

TMappedView MapView(const TMappingHandle& Handle, std::size_t Length) {
    if (!Handle) return TMappedView(Handle.Failure());
    // Only an object of exactly the holder's length is mapped: a shorter one
    // would fault past its end (SIGBUS), a longer one belongs to holders whose
    // text our counter would overwrite.
    if (Length == 0 || Handle.Length() != Length)
        return TMappedView({TMappingError::WrongLength, 0,
                            ShownPath(Handle.FPath) + " is " + std::to_string(Handle.Length()) + " bytes, not " +
                                std::to_string(Length) + ": held by holders of another size"});
    void* data = mmap(nullptr, Length, PROT_READ | PROT_WRITE, MAP_SHARED, static_cast<int>(Handle.FNative), 0);
    if (data == MAP_FAILED) return TMappedView({TMappingError::SystemError, errno, "cannot map " + ShownPath(Handle.FPath)});
    return TMappedView(static_cast<char*>(data), Length);
}

void UnmapView(TMappedView& View) noexcept {
    if (View.FData != nullptr) munmap(std::exchange(View.FData, nullptr), std::exchange(View.FLength, 0));
}

std::int32_t AddToCounter(TMappedView& View, std::size_t Offset, std::int32_t Delta) {
    char* counter = View.Data() + Offset;
    const auto delta = static_cast<std::uint32_t>(Delta);
    if (reinterpret_cast<std::uintptr_t>(counter) % std::atomic_ref<std::uint32_t>::required_alignment == 0) {
        std::atomic_ref<std::uint32_t> shared(*reinterpret_cast<std::uint32_t*>(counter));
        return static_cast<std::int32_t>(shared.fetch_add(delta) + delta);
    }
    // Unaligned: the caller holds the gate (TMappingHandle::LockGate).
    std::uint32_t value;
    std::memcpy(&value, counter, sizeof value);
    value += delta;
    std::memcpy(counter, &value, sizeof value);
    return static_cast<std::int32_t>(value);
}

// --- Failures -----------------------------------------------------------

std::string DescribeFailure(const TMappingFailure& Failure) {
    std::string text = Failure.Detail;
    if (text.empty()) {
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
    }
    if (Failure.SystemCode != 0) text += std::string(": ") + std::strerror(Failure.SystemCode);
    return text;
}

}  // namespace platform
