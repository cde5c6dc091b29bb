// Named mappings on POSIX shared memory: the block "NAME" is the object
// "/NAME" (/dev/shm/NAME). Liveness rests on OFD locks on bytes far past any
// data, which the kernel drops with the process, so SIGKILL cannot leave a
// block that later openers mistake for a live one (killed last holders leave
// it stale: the object stays, with nobody on it, until the next attach
// resets it or a discard removes it). Four lock bytes, all OFD locks:
//   - the holder byte: every holder that has attached keeps a read lock on
//     it, and nobody else takes one. A write lock on it is granted only when
//     no other holder is there;
//   - the reset byte: an attacher keeps a read lock on it while it decides
//     whether the block is live; resetting a block and discarding one take
//     it for writing;
//   - the gate: a write lock around the plain update of an unaligned
//     counter (below);
//   - the text byte: a read lock while a text is read, a write lock while
//     one is written (below).
// Byte locks are what a Windows program under Wine on the same object meets:
// its LockFileEx is a POSIX record lock that the wineserver holds, and record
// locks and OFD locks on one byte keep each other out, where flock meets
// neither.
// An attacher, with the reset byte read-locked (waiting while someone
// resets), asks whether anybody holds the holder byte. Yes: the block is
// live, and it joins (takes the holder byte's read lock) before it lets go
// of the reset byte. No: it lets go, takes the reset byte for writing and
// asks again; still nobody means the block is new or stale, and it resets
// it (ResetBlock) and only then takes the holder byte's read lock and lets
// go. Why no attacher ever takes a dead block's text or counter, however
// many arrive at once:
//   - attachers never hold the holder byte while they decide, so they
//     cannot make each other's block look live (nobody tries to turn a read
//     lock into a write lock, which two attachers would refuse each other);
//   - a reset begins only once no attacher is deciding (they all hold the
//     reset byte for reading), and every attacher that decides after it
//     waits until it is done; an attacher that saw live holders holds the
//     holder byte before the reset can begin, so the resetter sees it too;
//   - a resetter killed mid-way leaves the holder byte free: the next
//     attacher resets again.
// A holder leaving lets go of its read lock and then tries (without waiting)
// for the holder byte's write lock: granted means it was the last, and it
// removes the name. After taking its lock an
// attacher checks that the name still leads to its object: a name removed
// (or, by a Wine holder, renamed away) between its open and its lock sends
// it back to open the name again. A discard takes the reset byte
// for writing and then the holder byte, so it never removes a block that an
// attacher is joining or resetting.
//
// Length rule: an object found with nobody on it is reset only when its
// length is 0 or exactly the holder's (what a killed creator or killed
// holders leave); any other is another program's and is left alone. A reset
// never shrinks the object: a peer that has it mapped (a program of its own
// reading our block) would fault past a shorter end. It zeroes the bytes in
// place and reserves the pages at once, so a full /dev/shm fails the attach
// instead of a later store (SIGBUS).
//
// The counter, the block's last four bytes, is updated with an atomic add
// when it is aligned (a text area whose size is a multiple of 4). Only an
// unaligned one needs the gate around its plain update; an attach that
// cannot have it fails.
//
// Texts are copied under the text byte's lock (the text lock), shared for
// reads and exclusive for writes, so a reader never sees a half-written text.
//
// A snapshot (peek) takes no lock on the holder byte, so it never keeps a
// block alive: it asks who holds it (F_OFD_GETLK), waits while someone
// resets it, and copies under the text byte's read lock, which its read-only
// descriptor may take, with pread, which a racing reset can cut short but
// never fault.
//
// No call waits longer than kWaitBound for another process (one stopped in
// the middle of a reset, a text copy or a counter update): then it fails
// with TimedOut, and the holder's later waits try once instead (see
// TMappingHandle::FStalled). Every wait for a lock is a non-blocking attempt
// repeated with short sleeps, so the uncontended path costs one system call
// per lock. An attach that finds the name removed under it goes again at
// once, without a sleep (what it waits out is another process's next step,
// not a lock it holds), under the same deadline.

#include "NamedMapping.h"
#include "NamedMappingSystem.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

using TClock = std::chrono::steady_clock;

constexpr auto kFirstPause = std::chrono::microseconds(50);
constexpr auto kLongestPause = std::chrono::milliseconds(5);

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
// An impatient one has passed already: its waits try once.
class TDeadline {
public:
    TDeadline() = default;
    explicit TDeadline(bool Patient) : FPatient(Patient) {}

    bool Passed() {
        if (!FPatient) return true;
        const auto now = TClock::now();
        if (!FAt) FAt = now + kWaitBound;
        return now >= *FAt;
    }

private:
    bool FPatient = true;
    std::optional<TClock::time_point> FAt;
};

enum class TWait { Granted, TimedOut, Failed };

// Repeats Attempt (0 or an errno) while the lock it tries is taken by
// someone else, until Deadline passes. errno tells why on Failed.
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

// A lock of Type on the one byte at Offset.
struct flock ByteLock(long long Offset, short Type) {
    struct flock lock {};
    lock.l_type = Type;
    lock.l_whence = SEEK_SET;
    lock.l_start = Offset;
    lock.l_len = 1;
    return lock;
}

// One non-blocking OFD lock call on one byte: 0, or the errno.
int TryOfdLock(int Descriptor, long long Offset, short Type) {
    struct flock lock = ByteLock(Offset, Type);
    return Retrying([&] { return fcntl(Descriptor, F_OFD_SETLK, &lock); }) == 0 ? 0 : errno;
}

TWait WaitForOfdLock(int Descriptor, long long Offset, short Type, TDeadline& Deadline) {
    return WaitFor(Deadline, [&] { return TryOfdLock(Descriptor, Offset, Type); });
}

// The lock type another descriptor holds on a byte that keeps us from its
// write lock: F_UNLCK when none, F_RDLCK, or F_WRLCK. Our own locks do not
// count. F_WRLCK when it cannot be told.
short LockSeen(int Descriptor, long long Offset) {
    struct flock lock = ByteLock(Offset, F_WRLCK);
    if (Retrying([&] { return fcntl(Descriptor, F_OFD_GETLK, &lock); }) != 0) return F_WRLCK;
    return lock.l_type;
}

// An unaligned counter is updated in plain steps, under the gate.
bool NeedsGate(std::size_t Length) { return Length % alignof(std::int32_t) != 0; }

struct TCloseDescriptor {
    void operator()(int Descriptor) const noexcept { close(Descriptor); }
};
// A descriptor closed on every way out of the call that opened it, unless it
// is handed on to a TMappingHandle.
using TFileDescriptor = TOwned<int, TCloseDescriptor>;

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

// A block's descriptor, never 0, 1 or 2: in a program started without a
// standard stream, the lowest free number would make what it prints go
// into the block. -1 (errno set) when no other number can be had.
int AboveStandardStreams(int Descriptor) {
    if (Descriptor < 0 || Descriptor > STDERR_FILENO) return Descriptor;
    const int moved = fcntl(Descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    close(Descriptor);
    errno = error;
    return moved;
}

// Opens what is under the name; none with the failure otherwise (NotFound
// when nothing is).
TFileDescriptor OpenExisting(const std::string& Path, int Access, TMappingFailure& Reason) {
    // O_NONBLOCK keeps a FIFO or device put under the name from hanging us.
    const int descriptor =
        AboveStandardStreams(shm_open(Path.c_str(), Access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0));
    if (descriptor >= 0) return TFileDescriptor(descriptor);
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
    return {};
}

enum class TPlace { Holder, Alone, TimedOut, Failed };

TPlace PlaceOf(TWait Wait) { return Wait == TWait::TimedOut ? TPlace::TimedOut : TPlace::Failed; }

// Decides, by the protocol at the top of this file, whether the block is
// live. Holder: joined, with the holder byte read-locked. Alone: nobody is
// on it; the caller holds the holder byte and the reset byte for writing,
// resets the block and then calls Joined.
TPlace TakePlace(int Descriptor, TDeadline& Deadline) {
    if (const TWait wait = WaitForOfdLock(Descriptor, kResetByte, F_RDLCK, Deadline); wait != TWait::Granted)
        return PlaceOf(wait);
    if (LockSeen(Descriptor, kHolderByte) != F_UNLCK) {
        // Live, or its last holder is removing the name, which the link
        // count shows once we have the lock.
        const TWait joined = WaitForOfdLock(Descriptor, kHolderByte, F_RDLCK, Deadline);
        TryOfdLock(Descriptor, kResetByte, F_UNLCK);
        return joined == TWait::Granted ? TPlace::Holder : PlaceOf(joined);
    }
    // Nobody on it: only one attacher at a time may find that and reset. Our
    // read lock goes first: two attachers each asking for the write lock
    // over their own read lock would refuse each other until both gave up.
    TryOfdLock(Descriptor, kResetByte, F_UNLCK);
    if (const TWait wait = WaitForOfdLock(Descriptor, kResetByte, F_WRLCK, Deadline); wait != TWait::Granted)
        return PlaceOf(wait);
    if (TryOfdLock(Descriptor, kHolderByte, F_WRLCK) == 0) return TPlace::Alone;
    // Someone joined or reset it while we waited.
    const TWait joined = WaitForOfdLock(Descriptor, kHolderByte, F_RDLCK, Deadline);
    TryOfdLock(Descriptor, kResetByte, F_UNLCK);
    return joined == TWait::Granted ? TPlace::Holder : PlaceOf(joined);
}

// After a reset: the holder byte goes from our write lock to our read lock,
// always granted, and attachers may decide again.
int Joined(int Descriptor) {
    const int error = TryOfdLock(Descriptor, kHolderByte, F_RDLCK);
    TryOfdLock(Descriptor, kResetByte, F_UNLCK);
    return error;
}

TMappingFailure TimedOut(const std::string& Path) {
    return Failure(TMappingError::TimedOut, 0,
                   "another process kept " + ShownPath(Path) + " locked for over a second (is it stopped?)");
}

// What an attacher that took its place learns of the object, into Status;
// the failure when it must not use it.
TMappingFailure Examine(int Descriptor, TPlace Place, const std::string& Path, struct stat& Status) {
    if (Place == TPlace::Failed || fstat(Descriptor, &Status) != 0)
        return Failure(TMappingError::SystemError, errno, ShownPath(Path));
    if (Place == TPlace::TimedOut) return TimedOut(Path);
    return CheckOurs(Status, Path);
}

// Whether the name still leads to the object described by Status: not
// removed (a Linux holder's shm_unlink) and not renamed away (a Wine
// holder's removal, see NamedMapping_wine.cpp).
bool NameLeadsTo(const struct stat& Status, const std::string& Path) {
    struct stat named {};
    return Status.st_nlink > 0 && lstat(ShownPath(Path).c_str(), &named) == 0 && named.st_dev == Status.st_dev &&
           named.st_ino == Status.st_ino;
}

// Takes the attacher's place on the object open on Descriptor (TakePlace)
// and learns what it is, into Status. Empty when the name was removed
// between our open and our lock: the caller opens it anew. Failure is set
// when the object must not be used.
std::optional<TPlace> Arrive(int Descriptor, const std::string& Path, TDeadline& Deadline, struct stat& Status,
                             TMappingFailure& Failure) {
    const TPlace place = TakePlace(Descriptor, Deadline);
    Failure = Examine(Descriptor, place, Path, Status);
    if (Failure.Error != TMappingError::None) return place;
    if (NameLeadsTo(Status, Path)) return place;
    if (Deadline.Passed()) Failure = TimedOut(Path);
    return std::nullopt;
}

// Reads of an object open on Descriptor, with pread: a reset racing them
// can cut them short but never fault them, as a read of a mapping could.
TReadAt PreadFrom(int Descriptor) {
    return [Descriptor](std::size_t Offset, char* Into, std::size_t Count) {
        for (std::size_t done = 0; done < Count;) {
            const ssize_t got = pread(Descriptor, Into + done, Count - done, static_cast<off_t>(Offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    };
}

// Zeroes Length bytes of the object in place: their pages are given back
// (a hole reads as zeros) or, where the system cannot punch holes,
// overwritten.
int ZeroInPlace(int Descriptor, std::size_t Length) {
    if (Retrying([&] {
            return fallocate(Descriptor, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(Length));
        }) == 0)
        return 0;
    if (errno != EOPNOTSUPP) return errno;
    static const char zeros[4096] = {};
    for (std::size_t done = 0; done < Length;) {
        const std::size_t piece = std::min(sizeof zeros, Length - done);
        const ssize_t wrote = pwrite(Descriptor, zeros, piece, static_cast<off_t>(done));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return wrote < 0 ? errno : EIO;
        done += static_cast<std::size_t>(wrote);
    }
    return 0;
}

// Resets a block we are alone on: a new one, or a stale one that killed
// holders left behind. By the length rule it is zeroed and its pages
// reserved, then opened to joiners. On failure the caller removes what is
// there unless it was refused by the rule (WrongLength), which leaves it as
// it was.
TMappingFailure ResetBlock(int Descriptor, const struct stat& Status, std::size_t Length, const std::string& Path) {
    const auto length = static_cast<std::size_t>(Status.st_size);
    if (length != 0 && length != Length)
        return Failure(TMappingError::WrongLength, 0,
                       ShownPath(Path) + " is " + std::to_string(length) + " bytes, not " + std::to_string(Length) +
                           ", and has no holder: another program's object, left alone");
    // The umask may have narrowed the mode of the object we made.
    if ((Status.st_mode & 0777) != 0600 && fchmod(Descriptor, 0600) != 0)
        return Failure(TMappingError::SystemError, errno, ShownPath(Path));
    if (length != 0)
        if (const int error = ZeroInPlace(Descriptor, length); error != 0)
            return Failure(TMappingError::SystemError, error, ShownPath(Path));
    int error;
    do {
        error = posix_fallocate(Descriptor, 0, static_cast<off_t>(Length));
    } while (error == EINTR);
    // No room in /dev/shm, or a file size limit (ulimit -f) below the block.
    if (error == ENOSPC)
        return Failure(TMappingError::NoSpace, error,
                       "cannot reserve " + std::to_string(Length) + " bytes in " + kShmDirectory);
    if (error == EFBIG) return Failure(TMappingError::NoSpace, error, "cannot reserve " + std::to_string(Length) + " bytes");
    if (error != 0) return Failure(TMappingError::SystemError, error, ShownPath(Path));
    if (Joined(Descriptor) != 0) return Failure(TMappingError::SystemError, errno, ShownPath(Path));
    return {};
}

}  // namespace

// --- TTextLock ----------------------------------------------------------

void TTextLock::TUnlock::operator()(TLocked Locked) const noexcept {
    TryOfdLock(static_cast<int>(Locked.Native), kTextByte, F_UNLCK);
}

// --- TMappingHandle -----------------------------------------------------

bool TMappingHandle::LockGate() {
    if (!*this) return false;
    THolding& holding = FHolding.Get();
    // Taken only where the counter needs it (see the top of this file).
    if (holding.GateHeld || !NeedsGate(holding.Length)) return true;
    TDeadline deadline(Patient());
    const TWait wait = WaitForOfdLock(static_cast<int>(holding.Native), kGateByte, F_WRLCK, deadline);
    Waited(wait == TWait::TimedOut);
    holding.GateHeld = wait == TWait::Granted;
    return holding.GateHeld;
}

void TMappingHandle::ReleaseGate() noexcept {
    if (!*this) return;
    THolding& holding = FHolding.Get();
    if (holding.GateHeld) {
        TryOfdLock(static_cast<int>(holding.Native), kGateByte, F_UNLCK);
        holding.GateHeld = false;
    }
}

TTextLock TMappingHandle::LockText(TLockKind Kind) {
    if (!*this) return {};
    const int descriptor = static_cast<int>(FHolding.Get().Native);
    TDeadline deadline(Patient());
    const TWait wait = WaitForOfdLock(descriptor, kTextByte, Kind == TLockKind::Shared ? F_RDLCK : F_WRLCK, deadline);
    Waited(wait == TWait::TimedOut);
    if (wait == TWait::Granted) return TTextLock(TTextLock::TLocked{descriptor, true});
    if (wait == TWait::TimedOut) return TTextLock(TimedOut(FHolding.Get().Path));
    return TTextLock(platform::Failure(TMappingError::SystemError, errno, "cannot lock " + ShownPath(FHolding.Get().Path)));
}

void TMappingHandle::TLeave::operator()(const THolding& Holding) const noexcept {
    const int descriptor = static_cast<int>(Holding.Native);
    // Our read lock goes first: two holders leaving at once would each
    // refuse the other a write lock asked for over a read lock, and neither
    // would remove the name. Then the write lock is granted only to the last
    // holder, and the name goes with it (an attacher that comes in between
    // finds the block empty and resets it, or finds the name gone). Never
    // waits, and our descriptor goes whatever the answer.
    TryOfdLock(descriptor, kHolderByte, F_UNLCK);
    if (TryOfdLock(descriptor, kHolderByte, F_WRLCK) == 0) {
        struct stat status {};
        if (fstat(descriptor, &status) == 0 && NameLeadsTo(status, Holding.Path)) shm_unlink(Holding.Path.c_str());
    }
    // Closing drops the holder lock, and the gate if we hold it.
    close(descriptor);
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
        TFileDescriptor descriptor = OpenExisting(path, O_RDWR, failure);
        if (!descriptor) return TMappingHandle(failure);
        struct stat status {};
        const std::optional<TPlace> place = Arrive(descriptor.Get(), path, deadline, status, failure);
        if (failure.Error != TMappingError::None) return TMappingHandle(failure);
        if (!place) continue;
        // Nobody holds it: it is new or stale, and the creator resets it.
        // Closing drops our locks without removing anything.
        if (*place == TPlace::Alone)
            return TMappingHandle(Failure(TMappingError::NotFound, 0, "no live block " + ShownPath(path)));
        return TMappingHandle::Held(
            {.Native = descriptor.Release(), .Path = path, .Length = static_cast<std::size_t>(status.st_size)},
            TimedOut(path));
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
        TFileDescriptor descriptor;
        const int made = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (made >= 0) {
            const int moved = AboveStandardStreams(made);
            if (moved < 0) {
                // Nobody has used what we just made; an opener that found it
                // finds the name gone and comes round again.
                const int error = errno;
                shm_unlink(path.c_str());
                return TMappingHandle(Failure(TMappingError::SystemError, error, "cannot open " + ShownPath(path)));
            }
            descriptor = TFileDescriptor(moved);
        } else if (errno == EEXIST) {
            descriptor = OpenExisting(path, O_RDWR, failure);
            if (!descriptor) {
                // The last holder just removed it: create it again.
                if (failure.Error != TMappingError::NotFound) return TMappingHandle(failure);
                if (deadline.Passed()) return TMappingHandle(TimedOut(path));
                continue;
            }
        } else {
            return TMappingHandle(Failure(TMappingError::SystemError, errno, "cannot create " + ShownPath(path)));
        }
        // A new object too: an opener may have found it before our lock.
        struct stat status {};
        const std::optional<TPlace> place = Arrive(descriptor.Get(), path, deadline, status, failure);
        if (failure.Error != TMappingError::None) return TMappingHandle(failure);
        if (!place) continue;
        if (*place == TPlace::Alone) {
            failure = ResetBlock(descriptor.Get(), status, Length, path);
            if (failure.Error != TMappingError::None) {
                // Alone on it, we remove what the rule let us touch.
                if (failure.Error != TMappingError::WrongLength) shm_unlink(path.c_str());
                return TMappingHandle(failure);
            }
        }
        const std::size_t length = *place == TPlace::Alone ? Length : static_cast<std::size_t>(status.st_size);
        return TMappingHandle::Held({.Native = descriptor.Release(), .Path = path, .Length = length}, TimedOut(path));
    }
}

namespace {

// Removes the name of the object open on Descriptor when nobody holds it and
// the length rule allows.
TMappingFailure RemoveIfStale(int Descriptor, const std::string& Path, std::size_t Length) {
    struct stat status {};
    if (fstat(Descriptor, &status) != 0) return Failure(TMappingError::SystemError, errno, ShownPath(Path));
    if (TMappingFailure failure = CheckOurs(status, Path); failure.Error != TMappingError::None) return failure;
    // No attacher is deciding, or resetting, while we hold the reset byte.
    TDeadline deadline;
    switch (WaitForOfdLock(Descriptor, kResetByte, F_WRLCK, deadline)) {
        case TWait::Granted: break;
        case TWait::TimedOut: return TimedOut(Path);
        case TWait::Failed: return Failure(TMappingError::SystemError, errno, ShownPath(Path));
    }
    if (TryOfdLock(Descriptor, kHolderByte, F_WRLCK) != 0)
        return Failure(TMappingError::InUse, 0, "a live holder has " + ShownPath(Path));
    // Alone on it now: nobody can join or remove it until we close.
    if (fstat(Descriptor, &status) != 0) return Failure(TMappingError::SystemError, errno, ShownPath(Path));
    if (!NameLeadsTo(status, Path)) return Failure(TMappingError::NotFound, 0, "no block " + ShownPath(Path));
    if (status.st_size != 0 && static_cast<std::size_t>(status.st_size) != Length)
        return Failure(TMappingError::WrongLength, 0,
                       ShownPath(Path) + " is " + std::to_string(status.st_size) + " bytes, not " +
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
    const TFileDescriptor descriptor = OpenExisting(path, O_RDWR, failure);
    if (!descriptor) return failure;
    return RemoveIfStale(descriptor.Get(), path, Length);
}

namespace {

// Opens what is under the name read-only, for a look, and learns what it is
// into Status; none with the failure otherwise. We take no lock but the text
// lock on it, and read it with pread, so that a reset racing us can shorten
// what we read but never fault us.
TFileDescriptor OpenToLook(std::string_view Name, std::string& Path, struct stat& Status, TMappingFailure& Failure) {
    Path = ObjectPathFor(Name, Failure);
    if (Path.empty()) return {};
    TFileDescriptor descriptor = OpenExisting(Path, O_RDONLY, Failure);
    if (descriptor && fstat(descriptor.Get(), &Status) != 0) {
        Failure = platform::Failure(TMappingError::SystemError, errno, ShownPath(Path));
        return {};
    }
    return descriptor;
}

}  // namespace

TMappingFailure LookAtMapping(std::string_view Name, std::size_t Length, const std::function<bool(const TReadAt&)>& Look) {
    if (Length == 0) return Failure(TMappingError::BadLength, 0, "0 bytes");
    TMappingFailure failure;
    std::string path;
    struct stat status {};
    const TFileDescriptor owned = OpenToLook(Name, path, status, failure);
    if (!owned) return failure;
    const int descriptor = owned.Get();
    const TMappingFailure noLiveBlock = Failure(TMappingError::NotFound, 0, "no live block " + ShownPath(path));
    if (failure = CheckOurs(status, path); failure.Error != TMappingError::None) return failure;
    if (status.st_nlink == 0) return noLiveBlock;
    if (static_cast<std::size_t>(status.st_size) < Length)
        return Failure(TMappingError::WrongLength, 0,
                       ShownPath(path) + " is " + std::to_string(status.st_size) + " bytes, fewer than " +
                           std::to_string(Length));
    // Live means holders with a read lock; a write lock is someone
    // resetting it or removing it, who is waited for.
    TDeadline deadline;
    short seen = F_WRLCK;
    const TWait settled = WaitFor(deadline, [&] {
        seen = LockSeen(descriptor, kHolderByte);
        return seen == F_WRLCK ? EAGAIN : 0;
    });
    if (settled == TWait::TimedOut) return TimedOut(path);
    if (seen != F_RDLCK) return noLiveBlock;
    // Held until the descriptor closes. A read lock needs only read access.
    if (WaitForOfdLock(descriptor, kTextByte, F_RDLCK, deadline) != TWait::Granted) return TimedOut(path);
    return Look(PreadFrom(descriptor)) ? TMappingFailure{} : noLiveBlock;
}

TMappingFailure LookAtAnyMapping(std::string_view Name, std::size_t,
                                 const std::function<bool(std::size_t Length, const TReadAt&)>& Look) {
    TMappingFailure failure;
    std::string path;
    struct stat status {};
    const TFileDescriptor owned = OpenToLook(Name, path, status, failure);
    if (!owned) return failure;
    if (!S_ISREG(status.st_mode)) return Failure(TMappingError::NotOurs, 0, ShownPath(path) + " is not a regular file");
    // Our holders' text lock; another program's object has none to wait for.
    TDeadline deadline;
    if (WaitForOfdLock(owned.Get(), kTextByte, F_RDLCK, deadline) != TWait::Granted) return TimedOut(path);
    if (!Look(static_cast<std::size_t>(status.st_size), PreadFrom(owned.Get())))
        return Failure(TMappingError::NotFound, 0, ShownPath(path) + " changed while it was read");
    return {};
}

// --- Views --------------------------------------------------------------

TMappedView MapView(const TMappingHandle& Handle, std::size_t Length) {
    if (!Handle) return TMappedView(Handle.Failure());
    const std::string& path = Handle.FHolding.Get().Path;
    // Only an object of exactly the holder's length is mapped: a shorter one
    // would fault past its end (SIGBUS), a longer one belongs to holders whose
    // text our counter would overwrite.
    if (Length == 0 || Handle.Length() != Length)
        return TMappedView({TMappingError::WrongLength, 0,
                            ShownPath(path) + " is " + std::to_string(Handle.Length()) + " bytes, not " +
                                std::to_string(Length) + ": held by holders of another size"});
    void* data =
        mmap(nullptr, Length, PROT_READ | PROT_WRITE, MAP_SHARED, static_cast<int>(Handle.FHolding.Get().Native), 0);
    if (data == MAP_FAILED) return TMappedView({TMappingError::SystemError, errno, "cannot map " + ShownPath(path)});
    return TMappedView(static_cast<char*>(data), Length);
}

void TMappedView::TUnmap::operator()(TSpan View) const noexcept { munmap(View.Data, View.Length); }

// --- Failures -----------------------------------------------------------

std::string SystemWords(int SystemCode) { return std::strerror(SystemCode); }

}  // namespace platform
