// Named mappings on POSIX: every block is the Linux block (LinuxBlock.cpp),
// the shared memory object "/NAME" (/dev/shm/NAME), so the route (at the
// end) always leads there. This file gives that protocol its file
// (LinuxBlockSystem.h) through the POSIX calls:
//   - locks are OFD locks on one byte (F_OFD_SETLK), which belong to the
//     open file description, so the kernel drops them with its last
//     descriptor, and which meet a Wine copy's record locks on the same
//     byte (flock would meet neither); F_OFD_GETLK tells who holds a byte,
//     and a shared lock set over our exclusive one changes it in one step;
//   - an open never follows a symbolic link (O_NOFOLLOW) and never hangs on
//     a FIFO (O_NONBLOCK); a block's descriptor is never 0, 1 or 2, so that
//     in a program started without a standard stream what it prints never
//     goes into the block;
//   - names are resolved in a descriptor of /dev/shm opened once: the same
//     file as shm_open's, with one lookup where the path takes three (full
//     paths when it cannot be opened, or once it gave way to a block's own
//     descriptor under a descriptor limit);
//   - every call interrupted by a signal is made again;
//   - zeroing gives the pages back (a punched hole reads as zeros), a new
//     file's length and its counter's page come from one fallocate (the
//     length alone from ftruncate where it cannot reserve), and reserving
//     is fallocate of the range a write will store into,
//     never past the file's end, so a full /dev/shm fails then and never a
//     later store (SIGBUS);
//     SIGXFSZ is ignored by the programs, so a file size limit is a failed
//     call;
//   - a removed name goes at once (unlink), open descriptors or not.

#include "NamedMapping.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "LinuxBlock.h"
#include "LinuxBlockSystem.h"
#include "MappingRoute.h"
#include "NamedMappingSystem.h"

namespace platform {

struct TBlockFile::TInsides {
    TInsides(int Opened, std::string Name) : Descriptor(Opened), FileName(std::move(Name)) {}
    TInsides(const TInsides&) = delete;
    TInsides& operator=(const TInsides&) = delete;
    ~TInsides() { close(Descriptor); }

    const int Descriptor;
    const std::string FileName;
    // The file's identity, which never changes while it is open; learnt by
    // its first fstat.
    std::optional<std::pair<dev_t, ino_t>> Identity;
};

namespace {

// The one place that retries interrupted calls: Failed tells the call's
// failure from its result (-1 for most, MAP_FAILED for mmap).
template <typename TCall>
auto Retrying(TCall Call) {
    for (;;) {
        const auto result = Call();
        if constexpr (std::is_pointer_v<decltype(result)>) {
            if (result != MAP_FAILED || errno != EINTR) return result;
        } else {
            if (result != -1 || errno != EINTR) return result;
        }
    }
}

template <typename... TValues>
TMappingFailure SystemFailure(int Code, const char* Text, TValues&&... Values) {
    return Fail(TMappingError::SystemError, Code, Text, std::forward<TValues>(Values)...);
}

// A descriptor above the standard streams; -1 (errno set) when no other
// number can be had.
int AboveStandardStreams(int Descriptor) {
    if (Descriptor < 0 || Descriptor > STDERR_FILENO) return Descriptor;
    const int moved = fcntl(Descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    close(Descriptor);
    errno = error;
    return moved;
}

// /dev/shm, opened once, so that each call on a name resolves that name
// alone and not "/", "dev" and "shm" before it (on this path a good part of
// a sole holder's cost); -1 when it cannot be opened or gave way (below),
// and full paths then.
int& ShmDirectory() {
    static int directory = AboveStandardStreams(
        Retrying([] { return open(kShmDirectory, O_PATH | O_DIRECTORY | O_CLOEXEC); }));
    return directory;
}

// A name as the *at calls take it: in ShmDirectory, or as the full path.
struct TAt {
    int Directory;
    std::string Path;
};

TAt At(const std::string& FileName) {
    if (const int directory = ShmDirectory(); directory >= 0) return {directory, FileName};
    return {AT_FDCWD, ShownPath(FileName)};
}

// Opens FileName by Open (given where the name is); a block needs no
// descriptor but its own, so where the limit leaves none the folder's gives
// way and the open is made again. (Our programs use blocks from one thread.)
template <typename TOpen>
int OpenIn(const std::string& FileName, TOpen Open) {
    for (;;) {
        const TAt at = At(FileName);
        const int descriptor = Retrying([&] { return Open(at); });
        if (descriptor >= 0 || errno != EMFILE || at.Directory == AT_FDCWD) return descriptor;
        close(std::exchange(ShmDirectory(), -1));
    }
}

struct flock ByteLock(std::int64_t Byte, short Type, std::int64_t Count) {
    struct flock lock {};
    lock.l_type = Type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(Byte);
    lock.l_len = static_cast<off_t>(Count);
    return lock;
}

// The user never changes in our programs; asked once.
uid_t EffectiveUser() {
    static const uid_t user = geteuid();
    return user;
}

// fstat of the open file, which also learns its identity.
int StatusOf(TBlockFile::TInsides& Insides, struct stat& Status) {
    if (Retrying([&] { return fstat(Insides.Descriptor, &Status); }) != 0) return -1;
    Insides.Identity = std::pair(Status.st_dev, Status.st_ino);
    return 0;
}

short LockType(TLockKind Kind) { return Kind == TLockKind::Shared ? F_RDLCK : F_WRLCK; }

}  // namespace

void TBlockFile::TClose::operator()(TInsides* Insides) const noexcept { delete Insides; }

TResult<TBlockFile> TBlockFile::Open(const std::string& FileName, TFileAccess Access) {
    const int flags = (Access == TFileAccess::Read ? O_RDONLY : O_RDWR) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const int descriptor = AboveStandardStreams(
        OpenIn(FileName, [&](const TAt& Where) { return openat(Where.Directory, Where.Path.c_str(), flags); }));
    if (descriptor >= 0) return TBlockFile(std::make_unique<TInsides>(descriptor, FileName));
    const int error = errno;
    const std::string shown = ShownPath(FileName);
    if (error == ENOENT) return NoBlockAt(FileName);
    if (error == ELOOP) return Fail(TMappingError::NotOurs, 0, "%1 is a symbolic link", shown);
    // A folder, a socket or a device: no file of ours, in the words a Wine
    // copy has for it too.
    if (error == EISDIR || error == ENXIO) return NotARegularFile(FileName);
    if (error == EACCES) return Fail(TMappingError::NotOurs, 0, "cannot open %1: permission denied", shown);
    return SystemFailure(error, "cannot open %1", shown);
}

TResult<std::optional<TBlockFile>> TBlockFile::CreateNew(const std::string& FileName) {
    const int made = OpenIn(FileName, [](const TAt& Where) {
        return openat(Where.Directory, Where.Path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    });
    if (made < 0) {
        // A symbolic link, dangling or not, takes the name too: Open says so.
        if (errno == EEXIST) return std::optional<TBlockFile>();
        return SystemFailure(errno, "cannot create %1", ShownPath(FileName));
    }
    const int moved = AboveStandardStreams(made);
    if (moved < 0) {
        // Nobody has used what we just made; an opener that found it finds
        // the name gone and comes round again.
        const int error = errno;
        const TAt at = At(FileName);
        unlinkat(at.Directory, at.Path.c_str(), 0);
        return SystemFailure(error, "cannot open %1", ShownPath(FileName));
    }
    return std::optional<TBlockFile>(TBlockFile(std::make_unique<TInsides>(moved, FileName)));
}

TResult<bool> TBlockFile::TryLock(std::int64_t Byte, TLockKind Kind, std::int64_t Count) {
    struct flock lock = ByteLock(Byte, LockType(Kind), Count);
    if (Retrying([&] { return fcntl(FInsides->Descriptor, F_OFD_SETLK, &lock); }) == 0) return true;
    if (errno == EAGAIN || errno == EACCES) return false;
    return SystemFailure(errno, "cannot lock %1", ShownPath(FInsides->FileName));
}

void TBlockFile::Unlock(std::int64_t Byte, std::int64_t Count) noexcept {
    struct flock lock = ByteLock(Byte, F_UNLCK, Count);
    Retrying([&] { return fcntl(FInsides->Descriptor, F_OFD_SETLK, &lock); });
}

bool TBlockFile::SeesLocks() {
    static const bool sees = [] {
        const char* without = std::getenv("KYOYU_TEST_NO_LOCK_QUERY");
        return without == nullptr || std::strcmp(without, "1") != 0;
    }();
    return sees;
}

bool TBlockFile::ChangesPartOfALock() { return true; }

TResult<TLockSeen> TBlockFile::SeeLock(std::int64_t Byte) {
    struct flock lock = ByteLock(Byte, F_WRLCK, 1);
    if (Retrying([&] { return fcntl(FInsides->Descriptor, F_OFD_GETLK, &lock); }) != 0)
        return SystemFailure(errno, "cannot ask who holds %1", ShownPath(FInsides->FileName));
    if (lock.l_type == F_UNLCK) return TLockSeen::Unlocked;
    return lock.l_type == F_RDLCK ? TLockSeen::Shared : TLockSeen::Exclusive;
}

TResult<void> TBlockFile::MakeShared(std::int64_t Byte) {
    // Always granted: only our own lock is on the byte.
    TResult<bool> shared = TryLock(Byte, TLockKind::Shared);
    if (!shared) return shared.ReleaseError();
    if (!shared.Value()) return SystemFailure(EAGAIN, "cannot lock %1", ShownPath(FInsides->FileName));
    return {};
}

TResult<TFileFacts> TBlockFile::Facts() {
    struct stat status {};
    if (StatusOf(*FInsides, status) != 0) return SystemFailure(errno, kOnlyTheValue, ShownPath(FInsides->FileName));
    return TFileFacts{.Regular = S_ISREG(status.st_mode),
                      .OwnedByUs = status.st_uid == EffectiveUser(),
                      .OpenToOthers = (status.st_mode & 077) != 0,
                      .Private = (status.st_mode & 0777) == 0600,
                      .Size = static_cast<std::size_t>(status.st_size),
                      .Links = static_cast<std::size_t>(status.st_nlink)};
}

std::optional<std::size_t> TBlockFile::SizeNow() noexcept {
    struct stat status {};
    if (Retrying([&] { return fstat(FInsides->Descriptor, &status); }) != 0) return std::nullopt;
    return static_cast<std::size_t>(status.st_size);
}

TResult<bool> TBlockFile::NameLeadsHere(const std::string& FileName) {
    struct stat status {};
    if (!FInsides->Identity && StatusOf(*FInsides, status) != 0)
        return SystemFailure(errno, kOnlyTheValue, ShownPath(FInsides->FileName));
    // A name that leads to our open file is one of its links, so its link
    // count needs no look of its own.
    struct stat named {};
    const TAt at = At(FileName);
    if (Retrying([&] { return fstatat(at.Directory, at.Path.c_str(), &named, AT_SYMLINK_NOFOLLOW); }) != 0) {
        if (errno == ENOENT) return false;
        return SystemFailure(errno, kOnlyTheValue, ShownPath(FileName));
    }
    return std::pair(named.st_dev, named.st_ino) == *FInsides->Identity;
}

TResult<void> TBlockFile::MakePrivate() {
    if (fchmod(FInsides->Descriptor, 0600) != 0) return SystemFailure(errno, kOnlyTheValue, ShownPath(FInsides->FileName));
    return {};
}

TResult<void> TBlockFile::ZeroInPlace(std::size_t Length) {
    const int descriptor = FInsides->Descriptor;
    if (Retrying([&] {
            return fallocate(descriptor, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(Length));
        }) == 0)
        return {};
    if (errno != EOPNOTSUPP) return SystemFailure(errno, kOnlyTheValue, ShownPath(FInsides->FileName));
    // Where the system cannot punch holes, the bytes are overwritten.
    static const char zeros[4096] = {};
    for (std::size_t done = 0; done < Length;) {
        const std::size_t piece = std::min(sizeof zeros, Length - done);
        const ssize_t wrote = pwrite(descriptor, zeros, piece, static_cast<off_t>(done));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return SystemFailure(wrote < 0 ? errno : EIO, kOnlyTheValue, ShownPath(FInsides->FileName));
        done += static_cast<std::size_t>(wrote);
    }
    return {};
}

TResult<void> TBlockFile::MakeLength(std::size_t Length, std::size_t ReservedFrom) {
    // One fallocate both reserves the pages and sets the length; where the
    // system cannot reserve, the length alone is set.
    const int descriptor = FInsides->Descriptor;
    int error = Retrying([&] {
                    return fallocate(descriptor, 0, static_cast<off_t>(ReservedFrom), static_cast<off_t>(Length - ReservedFrom));
                }) == 0
                    ? 0
                    : errno;
    if (error == EOPNOTSUPP)
        error = Retrying([&] { return ftruncate(descriptor, static_cast<off_t>(Length)); }) == 0 ? 0 : errno;
    if (error == 0) return {};
    if (error == ENOSPC)
        return Fail(TMappingError::NoSpace, error, "cannot reserve %1 bytes in %2", std::to_string(Length - ReservedFrom),
                    kShmDirectory);
    // A file size limit (ulimit -f) below the block.
    if (error == EFBIG) return Fail(TMappingError::NoSpace, error, "cannot reserve %1 bytes", std::to_string(Length));
    return SystemFailure(error, kOnlyTheValue, ShownPath(FInsides->FileName));
}

TResult<void> TBlockFile::Reserve(std::size_t Offset, std::size_t Count) {
    // Never past the end: a file another program cut short stays short,
    // and a store there faults (see AccessView).
    const int error = Retrying([&] {
                          return fallocate(FInsides->Descriptor, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(Offset),
                                           static_cast<off_t>(Count));
                      }) == 0
                          ? 0
                          : errno;
    // Where the system cannot reserve without writing, nothing is reserved:
    // a store that finds no room fails through the guard instead.
    if (error == EOPNOTSUPP) return {};
    if (error == ENOSPC)
        return Fail(TMappingError::NoSpace, error, "cannot reserve %1 bytes in %2", std::to_string(Count), kShmDirectory);
    if (error == EFBIG) return Fail(TMappingError::NoSpace, error, "cannot reserve %1 bytes", std::to_string(Count));
    if (error != 0) return SystemFailure(error, kOnlyTheValue, ShownPath(FInsides->FileName));
    return {};
}

TReadAt TBlockFile::Reader() {
    return [Descriptor = FInsides->Descriptor](std::size_t Offset, char* Into, std::size_t Count) {
        for (std::size_t done = 0; done < Count;) {
            const ssize_t got = pread(Descriptor, Into + done, Count - done, static_cast<off_t>(Offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            done += static_cast<std::size_t>(got);
        }
        return true;
    };
}

TResult<char*> TBlockFile::Map(std::size_t Length) {
    void* data = Retrying([&] { return mmap(nullptr, Length, PROT_READ | PROT_WRITE, MAP_SHARED, FInsides->Descriptor, 0); });
    if (data == MAP_FAILED) return SystemFailure(errno, "cannot map %1", ShownPath(FInsides->FileName));
    return static_cast<char*>(data);
}

TResult<void> TBlockFile::Publish(const std::string&, TFound&) { return {}; }

bool TBlockFile::NameOutlivesRemoval() { return false; }

bool TBlockFile::RenameTo(const std::string&) noexcept { return false; }

TResult<void> TBlockFile::RemoveName(const std::string& FileName) {
    const TAt at = At(FileName);
    if (Retrying([&] { return unlinkat(at.Directory, at.Path.c_str(), 0); }) == 0) return {};
    return SystemFailure(errno, "cannot remove %1", ShownPath(FileName));
}

unsigned long TBlockFile::ProcessId() { return static_cast<unsigned long>(getpid()); }

std::size_t TBlockFile::FileNameBytes(std::string_view FileName) { return FileName.size(); }

std::vector<std::string> TBlockFile::NamesStartingWith(const std::string& Prefix) {
    std::vector<std::string> names;
    DIR* directory = opendir(kShmDirectory);
    if (directory == nullptr) return names;
    while (const dirent* entry = readdir(directory))
        if (std::strncmp(entry->d_name, Prefix.c_str(), Prefix.size()) == 0) names.emplace_back(entry->d_name);
    closedir(directory);
    return names;
}

// --- The route ---------------------------------------------------------

// Every block here is the Linux block, and there is nothing to publish.
struct TFoundPublication {};
void TForgetPublication::operator()(TFoundPublication* Found) const noexcept { delete Found; }

TResult<void> CheckName(std::string_view Name) {
    KYOYU_TRY(linux_block::NameFor(Name));
    return {};
}

TResult<TRoute> RouteFor(std::string_view Name) {
    TRoute route;
    route.Linux = KYOYU_TRY(linux_block::NameFor(Name));
    return route;
}

void TMappedView::TUnmap::operator()(char* Data) const noexcept { munmap(Data, Length); }

std::string SystemWords(int SystemCode) { return std::strerror(SystemCode); }

std::string EnglishSystemWords(int SystemCode) {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
    return c != locale_t{} ? strerror_l(SystemCode, c) : std::strerror(SystemCode);
}

}  // namespace platform
