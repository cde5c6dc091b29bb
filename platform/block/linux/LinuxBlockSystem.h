#pragma once
// What the neutral LinuxBlock.cpp asks of the system that reaches the Linux
// block, one implementation per build: BlockFile_posix.cpp (the POSIX
// calls themselves) and BlockFile_wine.cpp (a Windows copy under Wine,
// through the drive Wine maps to "/"). Each states its contract at its top.
// Nothing here decides: every step of the protocol is LinuxBlock.cpp's.
// Private to platform/.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "NamedMapping.h"
#include "NamedMappingSystem.h"
#include "Result.h"

namespace platform {

// The lock bytes, far past any data (a block is at most kLongestBlock
// bytes), so holders of every size agree on them. Byte locks may lie beyond
// the end of the file.
constexpr std::int64_t kGateByte = std::int64_t(1) << 40;
constexpr std::int64_t kHolderByte = kGateByte + 1;
// Right after the holder byte, so that one lock can take both.
constexpr std::int64_t kResetByte = kGateByte + 2;
constexpr std::int64_t kTextByte = kGateByte + 3;
// Right after the text byte, so that one lock can take all three.
constexpr std::int64_t kIntentByte = kGateByte + 4;
constexpr std::int64_t kWaitingReadersByte = kGateByte + 5;
// Each holder keeps a shared lock on kLengthBytes plus the length of its
// view, so that a copy that meets a live file of another length can tell its
// holders' layout from a file another program cut short or made longer
// under them.
constexpr std::int64_t kLengthBytes = kGateByte + 8;
// The longest block the protocol takes: none of its bytes reaches the lock
// bytes.
constexpr std::uint64_t kLongestBlock = kGateByte;

// Where the system keeps the block's file, as messages show it.
constexpr const char* kShmDirectory = "/dev/shm";

// The block's file as every message shows it: /dev/shm/FILENAME.
inline std::string ShownPath(const std::string& FileName) { return std::string(kShmDirectory) + "/" + FileName; }

// The refusals of what is under the name that each system's open and the
// protocol share, so that Linux and Wine copies say them alike.
inline TMappingFailure NoBlockAt(const std::string& FileName) { return NoBlock(ShownPath(FileName)); }
inline TMappingFailure NotARegularFile(const std::string& FileName) {
    return Fail(TMappingError::NotOurs, 0, "%1 is not a regular file", ShownPath(FileName));
}

// What the route's look at a name found that an attach's Publish takes up
// instead of making it again: under Wine, other holders' named mappings of
// the block (BlockFile_wine.cpp); nothing on POSIX, which publishes
// nothing. Each system's own; TForgetPublication closes what nobody took.
struct TFoundPublication;
struct TForgetPublication {
    void operator()(TFoundPublication* Found) const noexcept;
};
using TFound = std::unique_ptr<TFoundPublication, TForgetPublication>;

enum class TFileAccess { Read, ReadWrite };

// What another process holds on a byte.
enum class TLockSeen { Unlocked, Shared, Exclusive };

// What the owner check learns of a file.
struct TFileFacts {
    bool Regular = false;
    bool OwnedByUs = false;
    // Some user but us may open it: the group or others have a bit.
    bool OpenToOthers = false;
    // Its mode is 0600 already (MakePrivate has nothing to do); true where
    // the system has no mode to narrow (Wine).
    bool Private = true;
    std::size_t Size = 0;
    // 0 once the file's last name is gone; ours have one name only.
    std::size_t Links = 0;
};

// One open file of the Linux block, owned: closing it drops every lock it
// holds. Move-only. FileName is the file's name in kShmDirectory, already
// checked by the name rule.
class TBlockFile {
public:
    TBlockFile() = default;

    // The regular file under the name, without following a symbolic link,
    // whatever it points at. NotFound ("no block PATH") when nothing is
    // there, NotOurs ("PATH is a symbolic link", or "cannot open PATH" for
    // what we may not open or that is no file), SystemError otherwise.
    static TResult<TBlockFile> Open(const std::string& FileName, TFileAccess Access);
    // A new empty file of mode 0600 under the name, read-write; none when
    // the name is taken; NotOurs when it is taken by a symbolic link that
    // leads nowhere.
    static TResult<std::optional<TBlockFile>> CreateNew(const std::string& FileName);

    // One try, never waiting, for Count bytes from Byte at once: true when
    // granted, false when another process holds a lock that keeps any of
    // them out (then none is taken). Our own locks never keep ours out.
    TResult<bool> TryLock(std::int64_t Byte, TLockKind Kind, std::int64_t Count = 1);
    // Unlocks exactly the Count bytes from Byte that one TryLock took (Wine
    // unlocks nothing else).
    void Unlock(std::int64_t Byte, std::int64_t Count = 1) noexcept;
    // Whether the system can ask who holds a byte (Wine cannot; Linux copies
    // can, unless KYOYU_TEST_NO_LOCK_QUERY=1 asks them, for the tests, to
    // take the steps that Wine copies take).
    static bool SeesLocks();
    // The lock another process holds on Byte, when SeesLocks; Exclusive
    // where the system cannot ask. A query that fails is a failure, never a
    // lock seen.
    TResult<TLockSeen> SeeLock(std::int64_t Byte);
    // Whether part of one lock can be changed or let go of by itself (POSIX);
    // where not (Wine), each lock is let go of as it was taken.
    static bool ChangesPartOfALock();
    // Turns our exclusive lock on Byte into a shared one. Where the system
    // cannot change a lock in one step (Wine), ours is let go of and the
    // shared one taken: for an instant the byte is free.
    TResult<void> MakeShared(std::int64_t Byte);

    TResult<TFileFacts> Facts();
    // The file's length now, from a fault's handler: no allocation, and on
    // POSIX async-signal-safe calls only; none when the system cannot say.
    std::optional<std::size_t> SizeNow() noexcept;
    // Whether FileName still leads to this file: not removed, and not
    // renamed away; a look that fails is a failure.
    TResult<bool> NameLeadsHere(const std::string& FileName);
    // Makes the file's mode 0600, for one whose Facts say it is not (the
    // umask may have narrowed the mode of the file we made).
    TResult<void> MakePrivate();
    // Zeroes the first Length bytes in place (without making the file
    // shorter), giving their pages back where the system can.
    TResult<void> ZeroInPlace(std::size_t Length);
    // Makes a new, empty file Length bytes long with only the pages from
    // ReservedFrom to its end reserved (see Reserve); the others read as
    // zeros. NoSpace when /dev/shm has no room for those, or a file size
    // limit is below Length.
    TResult<void> MakeLength(std::size_t Length, std::size_t ReservedFrom);
    // Reserves the pages of Count bytes from Offset, within the file's
    // length, so that a store there never faults for want of room: NoSpace
    // when /dev/shm has none. Where the system reserves by writing (Wine), it
    // writes zeros over them: only for bytes that are zero or about to be
    // written over.
    TResult<void> Reserve(std::size_t Offset, std::size_t Count);
    // Reads at an offset, which a reset racing them can cut short but never
    // fault.
    TReadAt Reader();
    // A read-write view of the first Length bytes.
    TResult<char*> Map(std::size_t Length);
    // Shows the block FileName to the system's own programs under every
    // name they may open it by (Wine: its named mappings in both of the
    // kernel's namespaces), taking up what the route Found; nothing on
    // POSIX. NotOurs when another kind of object, or another user's, has the
    // name there.
    TResult<void> Publish(const std::string& FileName, TFound& Found);

    // Whether a removed name stays while a handle to the file is open (Wine
    // keeps a deleted file's name until its last handle closes).
    static bool NameOutlivesRemoval();
    // Renames the name this file was opened by to Hidden in the same
    // folder; false when Hidden is taken, or where the system cannot.
    bool RenameTo(const std::string& Hidden) noexcept;
    // Removes the name FileName, which leads to this file, and never a file
    // outside /dev/shm; the failure when it stays.
    TResult<void> RemoveName(const std::string& FileName);
    // Tells this process from others, for a hidden name of its own.
    static unsigned long ProcessId();
    // How many bytes the file's name in kShmDirectory has, for the name
    // rule: FileName's own on POSIX; under Wine, those of the UTF-8 that
    // Wine makes of it.
    static std::size_t FileNameBytes(std::string_view FileName);
    // The names in kShmDirectory that begin with Prefix.
    static std::vector<std::string> NamesStartingWith(const std::string& Prefix);

    // What the system keeps of the open file, its own.
    struct TInsides;
    // Closes the file: each system's own, where its insides are known.
    struct TClose {
        void operator()(TInsides* Insides) const noexcept;
    };

private:
    explicit TBlockFile(std::unique_ptr<TInsides> Insides) : FInsides(Insides.release()) {}
    std::unique_ptr<TInsides, TClose> FInsides;
};

}  // namespace platform
