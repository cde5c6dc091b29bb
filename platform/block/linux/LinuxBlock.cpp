// The Linux block's protocol, one for Linux copies and for Windows copies
// under Wine: the block "NAME" is the file /dev/shm/NAME (the POSIX shared
// memory object "/NAME"). Each step below works over the system's file
// (LinuxBlockSystem.h); no step is decided there.
//
// Liveness rests on locks on bytes far past any data, which the system
// drops with the process, so SIGKILL cannot leave a block that later openers
// mistake for a live one (killed last holders leave it stale: the file
// stays, with nobody on it, until the next attach resets it or a discard
// removes it). A Linux copy's locks are OFD locks; a Wine copy's lock
// (NtLockFile) is a POSIX record lock that the wineserver holds; the two meet
// on one byte. Six lock bytes:
//   - the holder byte: every holder that has attached keeps a shared lock
//     on it. An exclusive lock on it is granted only when no holder is there;
//   - the reset byte: an attacher keeps it while it decides whether the
//     block is live; resetting a block and discarding one take it
//     exclusively;
//   - the gate: an exclusive lock around the plain update of an unaligned
//     counter (the counter, the block's last four bytes, is updated with an
//     atomic add when it is aligned: a text area whose size is a multiple
//     of 4);
//   - the text byte: shared while a text is read, exclusive while one is
//     written, so a reader never sees a half-written text;
//   - the intent byte and the waiting readers' byte, right after the text
//     byte, so that readers that overlap without end never starve a writer and
//     a writer that writes without end never starves readers. A writer first
//     tries the three bytes exclusively in one lock: granted, nobody reads,
//     writes or waits. Refused, it waits until no reader waits (the waiting
//     readers' byte is free; for a moment only, since a reader stopped while
//     it waits must not keep writers out), then takes the intent byte
//     exclusively and then the text byte. A reader takes the text byte shared
//     unless a writer holds the intent byte; where the system can ask who
//     holds a byte (Linux) it asks, so readers never hold the intent byte and
//     a writer has it at once; where it cannot (Wine) it takes the intent byte
//     shared and lets go of it at once, then tries the text byte. A
//     reader that is refused holds the waiting readers' byte shared until it
//     has the text byte (or gives up). So a waiting writer keeps new readers
//     out while the readers inside drain, and the readers it kept out come in
//     before its next write. Copies that take only the text byte (as before
//     there were the other two) still exclude each other's copies and ours by
//     it alone: a writer of theirs is waited for like any, and a reader of
//     theirs merely does not make way for a waiting writer.
//
// Attaching (TakePlace). Where the system can ask who holds a byte (Linux's
// F_OFD_GETLK), an attacher first holds the reset byte shared and asks
// whether anybody holds the holder byte. Yes: the block is live, and it
// joins (takes the holder byte shared) before it lets go. No, where the
// system cannot ask (Wine), or for a file the attacher has just made: it
// takes the reset byte exclusively and tries the holder byte exclusively
// (both in one lock, for a file it made, where part of a lock can be let go
// of by itself). Granted: the block is new or stale, and it
// resets it and only then turns its holder lock shared and lets go of the
// reset byte. Taken: somebody holds it; it joins. Why no attacher ever
// takes a dead block's text or counter, however many arrive at once:
//   - attachers that decide together hold the reset byte shared and never
//     the holder byte while they decide, so they cannot make each other's
//     block look live; one that tries the holder byte exclusively holds the
//     reset byte exclusively, so no other attacher is deciding and meets its
//     try;
//   - a reset begins only once no attacher is deciding, and every attacher
//     that decides after it waits until it is done; an attacher that saw
//     live holders holds the holder byte before the reset can begin, so the
//     resetter sees it too;
//   - a resetter killed mid-way leaves the holder byte free: the next
//     attacher resets again.
// Where a lock cannot turn from exclusive to shared in one step (Wine), the
// resetter lets go of the holder byte and then takes it shared, still
// holding the reset byte, so no attacher decides and no discard begins in
// between; a peek that can ask (Linux) may meet the gap and say there is no
// live block, which was true a moment before.
//
// After taking its place an attacher checks that the name still leads to
// its file: a name removed (or renamed away) between its open and its lock
// sends it back to open the name again, at once and under the same
// deadline (what it waits out is another process's next step, not a lock).
//
// Leaving. A holder lets go of its shared lock and then tries the holder
// byte exclusively, without waiting: granted means it was the last, and it
// removes the name. A holder of another program's block (a bridge's, Keep)
// never removes it: the file is the program's, and readers outside kyoyu
// that mapped it must find the next session's bytes in it. Our shared lock
// goes first: two holders leaving at once would each refuse the other.
// (Where a lock can change in place, a holder that found nobody when it came
// first tries to turn its shared lock exclusive: granted, it was the last;
// refused, it takes these steps.) Where the system can ask, a holder first
// asks and leaves without a try when another holder's shared lock is there. A
// try that is refused may have met another process's brief exclusive try
// (an attacher deciding, a peek that cannot ask, a discard) rather than a
// holder: those come only under the reset byte, so the leaver then waits
// for the reset byte (shared), when no such try is in flight, and tries once
// more; where the system can ask, it does so only when what it met is no
// holder's shared lock. That wait is bounded as any (kWaitBound), and made
// only once a command (a holder that waited out the bound tries once): a
// loaded machine must not make the last holder leave its name behind. One
// that cannot tell, or cannot remove the name, says so (Leave).
//
// Removing the name: where a removed name stays while a handle is open
// (Wine, with a Windows program keeping the published mapping open), a name
// that stayed would be reset and joined by the next attacher and then vanish
// under it, so the last holder first renames the file to a hidden name
// (".kyoyu-gone-PID-N", which goes at once) and removes that.
//
// A discard takes the reset byte exclusively and then the holder byte, so
// it never removes a block that an attacher is joining or resetting. It
// also removes the hidden names that nobody holds any more: what a Wine
// holder leaves when it is killed between the rename and the removal, or
// when its wineserver is killed while a Windows program keeps the mapping.
// Only leavers and discards open a hidden name, and a leaver holds its
// holder byte exclusively until it is done.
//
// Length rule: a file found with nobody on it is reset only when its
// length is 0 or exactly the holder's (what a killed creator or killed
// holders leave); any other is another program's and is left alone. A
// holder that never writes the block (Keep) takes one of exactly its length
// as it is, without a reset: its bytes may be another program's still. A
// reset never shrinks the file: a peer that has it mapped would fault past
// a shorter end. It gives the pages back (zeroes in place), a new file only
// gets its length (with the counter's page, in one call), and either way
// only the pages an attach and an empty text's read touch are reserved: the
// counter's and the text's first; reads stop at the text's zero byte and
// take no page either. A
// text write reserves the pages it stores into first (ReserveText), so a
// full /dev/shm fails that call instead of a later store (SIGBUS); a clear
// gives the text's pages back. A view is mapped only of a block of exactly
// the holder's length, and a peek looks only at one. Another program that
// cuts the file short under a view makes the next access of it fault: that
// access fails (AccessView). Every holder also keeps a shared lock on the
// byte kLengthBytes plus its view's length (a creator before it lets others
// join), so that a copy that meets a live file of another length says which
// it is: held by holders of that length, or, when nobody holds that byte,
// changed under its holders by another program.
//
// A peek takes no lasting lock on the holder byte, so it never keeps a block
// alive: where the system can ask, it asks who holds it, waiting while
// someone holds it exclusively; where it cannot, it tries it exclusively
// under the reset byte and lets go at once. It reads under the text byte's
// shared lock, with reads at an offset, which a racing reset can cut short
// but never fault.
//
// No call waits longer than kWaitBound for another process (one stopped in
// the middle of a reset, a text copy or a counter update): then it fails
// with TimedOut, and the holder's later waits try once instead (see
// TMappingHandle::FStalled). Every wait for a lock is a non-blocking try
// repeated with short pauses, so the uncontended path costs one call per
// lock.

#include "LinuxBlock.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <new>
#include <optional>
#include <utility>

#include "LinuxBlockSystem.h"

namespace platform::linux_block {
namespace {

// Text copies are short: whoever waits for one that overlaps others comes
// back soon, so that it finds the gaps between them.
constexpr auto kLongestTextPause = std::chrono::microseconds(200);
// How long a writer lets waiting readers in first: a reader stopped while
// it waits must not keep every writer out.
constexpr auto kReadersFirstBound = std::chrono::milliseconds(20);
// The longest name of a file in /dev/shm (Linux's NAME_MAX).
constexpr std::size_t kLongestFileName = 255;
// A page on the systems we run on, for the pages reserved at a reset.
constexpr std::size_t kFirstPage = 4096;

std::string ShownPath(const TBlockName& Name) { return platform::ShownPath(Name.FileName); }

// Says what was seen: a lock that stayed taken, not why (a stopped process,
// or readers that never all let go at once).
TMappingFailure TimedOut(const TBlockName& Name) {
    return Fail(TMappingError::TimedOut, 0, "another process kept %1 locked for over a second", ShownPath(Name));
}

// Whether a step said yes; a failed one did not.
bool Holds(const TResult<bool>& Result) { return Result && Result.Value(); }

TMappingFailure NoLiveBlock(const TBlockName& Name) {
    return Fail(TMappingError::NotFound, 0, "no live block %1", ShownPath(Name));
}

TMappingFailure NobodyHolds(const TBlockName& Name) {
    return Fail(TMappingError::NotHeld, 0, "nobody holds %1 now", ShownPath(Name));
}

// Repeats Attempt while the lock it tries is taken by another process, until
// Deadline passes: TimedOut then.
template <typename TAttempt>
TResult<void> WaitFor(TDeadline& Deadline, const TBlockName& Name, TAttempt Attempt,
                      std::chrono::microseconds Longest = kLongestPause) {
    TPauses pauses(Longest);
    for (;;) {
        if (KYOYU_TRY(Attempt())) return {};
        if (Deadline.Passed()) return TimedOut(Name);
        pauses.Pause();
    }
}

TResult<void> WaitForLock(TBlockFile& File, std::int64_t Byte, TLockKind Kind, TDeadline& Deadline,
                          const TBlockName& Name, std::chrono::microseconds Longest = kLongestPause) {
    return WaitFor(Deadline, Name, [&] { return File.TryLock(Byte, Kind); }, Longest);
}

// How a holder holds the text lock, so that it lets go of exactly that.
enum class TTextHeld { Read, WriteAtOnce, WriteAfterWaiting };

// One try for a reader: the text byte shared, unless a writer waits for it
// (see the top).
TResult<bool> TryTextForReading(TBlockFile& File) {
    if (TBlockFile::SeesLocks()) {
        if (KYOYU_TRY(File.SeeLock(kIntentByte)) == TLockSeen::Exclusive) return false;
        return File.TryLock(kTextByte, TLockKind::Shared);
    }
    // A probe, let go of before the text try: a reader that lost the processor
    // while it held the intent byte would keep every writer out until it ran
    // again. One that slips in past a writer's intent delays it by one copy.
    if (!KYOYU_TRY(File.TryLock(kIntentByte, TLockKind::Shared))) return false;
    File.Unlock(kIntentByte);
    return File.TryLock(kTextByte, TLockKind::Shared);
}

// Whether no reader waits, for a writer that must let them in first.
TResult<bool> NoReaderWaits(TBlockFile& File) {
    if (TBlockFile::SeesLocks()) return KYOYU_TRY(File.SeeLock(kWaitingReadersByte)) == TLockSeen::Unlocked;
    if (!KYOYU_TRY(File.TryLock(kWaitingReadersByte, TLockKind::Exclusive))) return false;
    File.Unlock(kWaitingReadersByte);
    return true;
}

// Waits until no reader waits, for a moment only (see the top): past it,
// the writer goes on as if none waited.
TResult<void> LetWaitingReadersIn(TBlockFile& File) {
    const auto until = std::chrono::steady_clock::now() + kReadersFirstBound;
    for (TPauses pauses(kLongestTextPause);
         !KYOYU_TRY(NoReaderWaits(File)) && std::chrono::steady_clock::now() < until;)
        pauses.Pause();
    return {};
}

// Takes the text lock of Kind by the protocol at the top.
TResult<TTextHeld> TakeTextLock(TBlockFile& File, TLockKind Kind, TDeadline& Deadline, const TBlockName& Name) {
    if (Kind == TLockKind::Shared) {
        bool waiting = false;
        const TResult<void> read = WaitFor(
            Deadline, Name,
            [&]() -> TResult<bool> {
                if (KYOYU_TRY(TryTextForReading(File))) return true;
                // Refused only while a writer writes or waits.
                if (!waiting) waiting = KYOYU_TRY(File.TryLock(kWaitingReadersByte, TLockKind::Shared));
                return false;
            },
            kLongestTextPause);
        if (waiting) File.Unlock(kWaitingReadersByte);
        if (!read) return read.Error();
        return TTextHeld::Read;
    }
    // The text, the intent and the waiting readers' bytes: nobody reads,
    // writes or waits.
    if (KYOYU_TRY(File.TryLock(kTextByte, TLockKind::Exclusive, 3))) return TTextHeld::WriteAtOnce;
    KYOYU_TRY(LetWaitingReadersIn(File));
    KYOYU_TRY(WaitForLock(File, kIntentByte, TLockKind::Exclusive, Deadline, Name, kLongestTextPause));
    const TResult<void> text = WaitForLock(File, kTextByte, TLockKind::Exclusive, Deadline, Name, kLongestTextPause);
    if (!text) {
        File.Unlock(kIntentByte);
        return text.Error();
    }
    return TTextHeld::WriteAfterWaiting;
}

// Lets go of exactly what TakeTextLock took (Wine unlocks nothing else).
void LetGoOfText(TBlockFile& File, TTextHeld Held) noexcept {
    if (Held == TTextHeld::WriteAtOnce) {
        File.Unlock(kTextByte, 3);
        return;
    }
    File.Unlock(kTextByte);
    if (Held == TTextHeld::WriteAfterWaiting) File.Unlock(kIntentByte);
}

// Why the file is not one we may use: anything but a regular file owned by
// us, closed to everyone else and with no other name is a squatter's (our
// blocks are never linked elsewhere: a second name is another object's).
TResult<void> CheckOurs(const TFileFacts& Facts, const TBlockName& Name) {
    if (!Facts.Regular) return NotARegularFile(Name.FileName);
    if (Facts.Links > 1) return Fail(TMappingError::NotOurs, 0, "%1 is a hard link", ShownPath(Name));
    if (!Facts.OwnedByUs) return Fail(TMappingError::NotOurs, 0, "%1 belongs to another user", ShownPath(Name));
    if (Facts.OpenToOthers) return Fail(TMappingError::NotOurs, 0, "%1 is open to other users", ShownPath(Name));
    return {};
}

TResult<TFileFacts> OurFacts(TBlockFile& File, const TBlockName& Name) {
    TFileFacts facts = KYOYU_TRY(File.Facts());
    KYOYU_TRY(CheckOurs(facts, Name));
    return facts;
}

// The length rule for a file nobody holds: what a killed creator or killed
// holders leave (0 bytes, or the block's) may be reset or removed.
TResult<void> CheckStaleLength(std::size_t Size, std::size_t Length, const TBlockName& Name) {
    if (Size == 0 || Size == Length) return {};
    return Fail(TMappingError::WrongLength, 0,
                "%1 is %2 bytes, not %3, and has no holder: another program's object, left alone", ShownPath(Name),
                std::to_string(Size), std::to_string(Length));
}

TMappingFailure CutShort(const TBlockName& Name) {
    return Fail(TMappingError::CutShort, 0, "%1 was cut short by another program", ShownPath(Name));
}

// Whether some holder keeps a view of Size bytes (see kLengthBytes). Where
// the system can ask, it asks, which needs no write access (a peek's);
// where not, a try that is granted finds none and is let go of at once.
TResult<bool> HoldersOfLength(TBlockFile& File, std::size_t Size) {
    if (static_cast<std::uint64_t>(Size) > kLongestBlock) return false;
    const std::int64_t byte = kLengthBytes + static_cast<std::int64_t>(Size);
    if (TBlockFile::SeesLocks()) return KYOYU_TRY(File.SeeLock(byte)) != TLockSeen::Unlocked;
    if (!KYOYU_TRY(File.TryLock(byte, TLockKind::Exclusive))) return true;
    File.Unlock(byte);
    return false;
}

// The length rule for a live block of Size bytes: only holders of its own
// length may use it. When no holder keeps a view of its length (one too
// short for any holder's text and counter has none), another program
// changed it under its holders: cut short, or made longer, told by the
// copy's own Length (its holders' but where three sizes meet).
TMappingFailure HeldByOthers(TBlockFile& File, std::size_t Size, std::size_t Length, const TBlockName& Name) {
    if (Size > sizeof(std::int32_t)) {
        const TResult<bool> held = HoldersOfLength(File, Size);
        if (!held) return held.Error();
        if (held.Value())
            return Fail(TMappingError::WrongLength, 0, "%1 is %2 bytes, not %3: held by holders of another size",
                        ShownPath(Name), std::to_string(Size), std::to_string(Length));
    }
    if (Size < Length) return CutShort(Name);
    return Fail(TMappingError::WrongLength, 0, "%1 was made longer by another program", ShownPath(Name));
}

// Takes the shared lock that tells other copies our view's length; only a
// copy's brief try holds it exclusively.
TResult<void> ShowLength(TBlockFile& File, std::size_t Length, TDeadline& Deadline, const TBlockName& Name) {
    return WaitForLock(File, kLengthBytes + static_cast<std::int64_t>(Length), TLockKind::Shared, Deadline, Name);
}

// What a last holder renames its file to, before the process's id.
constexpr const char* kHiddenPrefix = ".kyoyu-gone-";

// Removes the name of a file that nobody holds, or that we alone hold.
TResult<void> RemoveName(TBlockFile& File, const TBlockName& Name) {
    if (TBlockFile::NameOutlivesRemoval()) {
        // Renamed away first, so that the name goes now (see the top).
        static unsigned serial = 0;
        const std::string prefix = kHiddenPrefix + std::to_string(TBlockFile::ProcessId()) + "-";
        for (int attempt = 0; attempt < 4; ++attempt) {
            const std::string hidden = prefix + std::to_string(++serial);
            if (File.RenameTo(hidden)) return File.RemoveName(hidden);
        }
    }
    return File.RemoveName(Name.FileName);
}

enum class TPlace { Holder, Alone };

// Takes the holder byte shared while we hold the reset byte, then lets go
// of the reset byte.
TResult<TPlace> Join(TBlockFile& File, TDeadline& Deadline, const TBlockName& Name) {
    const TResult<void> joined = WaitForLock(File, kHolderByte, TLockKind::Shared, Deadline, Name);
    File.Unlock(kResetByte);
    if (!joined) return joined.Error();
    return TPlace::Holder;
}

// Decides, by the protocol at the top, whether the block is live. Holder:
// joined, with the holder byte shared. Alone: nobody is on it; we hold the
// reset byte and the holder byte exclusively, reset it and call Joined.
// Made: we made the file just now, so nobody holds it but an attacher that
// opened it since; the exclusive try, which decides, is the only step worth
// making.
TResult<TPlace> TakePlace(TBlockFile& File, bool Made, TDeadline& Deadline, const TBlockName& Name) {
    if (TBlockFile::SeesLocks() && !Made) {
        KYOYU_TRY(WaitForLock(File, kResetByte, TLockKind::Shared, Deadline, Name));
        // Live, or its last holder is removing the name, which the name
        // check shows once we have the lock.
        if (KYOYU_TRY(File.SeeLock(kHolderByte)) != TLockSeen::Unlocked) return Join(File, Deadline, Name);
        // Only one attacher at a time may find nobody and reset. Our shared
        // lock goes first: two attachers each asking for the exclusive lock
        // over their own shared one would refuse each other until both gave
        // up.
        File.Unlock(kResetByte);
    }
    // A file we made has nobody on it but, rarely, an attacher that opened it
    // since: the reset byte and the holder byte, next to each other, are
    // tried in one lock where its parts can be let go of one by one.
    if (Made && TBlockFile::ChangesPartOfALock() && KYOYU_TRY(File.TryLock(kHolderByte, TLockKind::Exclusive, 2)))
        return TPlace::Alone;
    KYOYU_TRY(WaitForLock(File, kResetByte, TLockKind::Exclusive, Deadline, Name));
    if (KYOYU_TRY(File.TryLock(kHolderByte, TLockKind::Exclusive))) return TPlace::Alone;
    // Somebody holds it, or joined or reset it meanwhile.
    return Join(File, Deadline, Name);
}

// After a reset: the holder byte goes from our exclusive lock to a shared
// one, and attachers may decide again.
TResult<void> Joined(TBlockFile& File) {
    const TResult<void> shared = File.MakeShared(kHolderByte);
    File.Unlock(kResetByte);
    return shared;
}

// Reserves the first page of the text, which every read touches, up to
// Count bytes.
TResult<void> ReserveFirstPage(TBlockFile& File, std::size_t Count) {
    return File.Reserve(0, std::min(Count, kFirstPage));
}

// Resets a block we are alone on: a new one, or a stale one that killed
// holders left behind. By the length rule it is zeroed (a new one only
// given its length) and the pages that must be there are reserved, then it
// is opened to joiners.
TResult<void> ResetBlock(TBlockFile& File, const TFileFacts& Facts, std::size_t Length, const TBlockName& Name) {
    KYOYU_TRY(CheckStaleLength(Facts.Size, Length, Name));
    TResult<void> reset = [&]() -> TResult<void> {
        if (!Facts.Private) KYOYU_TRY(File.MakePrivate());
        // The counter's page and the text's first, in one call when they
        // are near; a new file gets its length with the counter's.
        const std::size_t counter = Length - std::min(Length, sizeof(std::int32_t));
        const std::size_t near = counter < kFirstPage ? 0 : counter;
        if (Facts.Size != 0) {
            KYOYU_TRY(File.ZeroInPlace(Facts.Size));
            KYOYU_TRY(File.Reserve(near, Length - near));
        } else {
            KYOYU_TRY(File.MakeLength(Length, near));
        }
        if (near != 0) KYOYU_TRY(ReserveFirstPage(File, counter));
        return Joined(File);
    }();
    // Alone on it, we remove what the rule let us touch; the reset's failure
    // is the one to tell.
    if (!reset) static_cast<void>(RemoveName(File, Name));
    return reset;
}

// Whose block a holder holds: kyoyu's own, which a creator resets when it
// finds it stale and whose name goes with its last holder; or another
// program's (a bridge's), whose stale bytes are kept as they are and whose
// name stays when the holder lets go, so that readers outside kyoyu that
// mapped the file see the next session's bytes in it.
enum class TWhose { Ours, Programs };

// The Linux block as one holder holds it.
class TLinuxBlockHolding final : public THolding {
public:
    TLinuxBlockHolding(TBlockFile File, TBlockName Name, std::size_t Size, TWhose Whose, bool JoinedOthers)
        : FFile(std::move(File)), FName(std::move(Name)), FWhose(Whose), FJoinedOthers(JoinedOthers),
          FLengthShown(!JoinedOthers) {
        Length = Size;
    }
    ~TLinuxBlockHolding() override;

    bool GateNeeded() const override { return Length % alignof(std::int32_t) != 0; }
    TResult<void> LockGate(TDeadline& Deadline) override {
        return WaitForLock(FFile, kGateByte, TLockKind::Exclusive, Deadline, FName);
    }
    void UnlockGate() noexcept override { FFile.Unlock(kGateByte); }
    TResult<void> LockText(TLockKind Kind, TDeadline& Deadline) override {
        FTextHeld = KYOYU_TRY(TakeTextLock(FFile, Kind, Deadline, FName));
        return {};
    }
    void UnlockText() noexcept override { LetGoOfText(FFile, FTextHeld); }
    TResult<char*> Map(std::size_t Size) override {
        // Only a block of exactly the holder's length: a shorter one would
        // fault past its end, a longer one belongs to holders whose text
        // our counter would overwrite.
        if (Length != Size) return HeldByOthers(FFile, Length, Size, FName);
        if (!FLengthShown) {
            TDeadline deadline;
            KYOYU_TRY(ShowLength(FFile, Size, deadline, FName));
            FLengthShown = true;
        }
        return FFile.Map(Size);
    }
    // Only what this holder has not reserved yet: a write that stays within
    // the pages of an earlier one makes no call. (Pages another holder's
    // clear gave back are taken again by the store; where there is no room
    // for one, the store faults and fails through AccessView.)
    TResult<void> Reserve(std::size_t Count) override {
        if (Count <= FReserved) return {};
        KYOYU_TRY(FFile.Reserve(0, Count));
        FReserved = Count;
        return {};
    }
    TResult<bool> GiveBack(std::size_t Count) override {
        KYOYU_TRY(FFile.ZeroInPlace(Count));
        KYOYU_TRY(ReserveFirstPage(FFile, Count));
        FReserved = std::min(FReserved, kFirstPage);
        return true;
    }
    // The file's length as the fault found it: a file regrown since would
    // make a cut look like a full /dev/shm.
    void AtFault() noexcept override { FSizeAtFault = FFile.SizeNow(); }
    TMappingFailure Faulted() override {
        if (!FSizeAtFault)
            return Fail(TMappingError::SystemError, 0, "a page of %1 could not be read or written", ShownPath(FName));
        if (*FSizeAtFault < Length) return CutShort(FName);
        return Fail(TMappingError::NoSpace, 0, "no room in %1 for a page of %2", kShmDirectory, ShownPath(FName));
    }
    TResult<void> Leave(bool Patient) noexcept override;
    TResult<void> Publish(TFound& Found) { return FFile.Publish(FName.FileName, Found); }

private:
    // Whether we were the last holder, by the protocol at the top; our
    // shared lock goes on the way.
    TResult<bool> WasLast(bool Patient);

    // The block's, as its file holds it.
    std::size_t Length = 0;
    TBlockFile FFile;
    TBlockName FName;
    TWhose FWhose;
    TTextHeld FTextHeld = TTextHeld::Read;
    // The text's bytes from 0 that this holder knows are reserved: the first
    // page, which every reset reserves, and what its writes reserved since.
    std::size_t FReserved = kFirstPage;
    std::optional<std::size_t> FSizeAtFault;
    // Whether other holders were there when we came, so that we are likely
    // not the last when we leave.
    bool FJoinedOthers = false;
    // Whether we hold the lock that shows our view's length (ShowLength): a
    // creator takes it before others may join, a joiner when it maps.
    bool FLengthShown = false;
    bool FLeft = false;
};

TResult<bool> TLinuxBlockHolding::WasLast(bool Patient) {
    // Where a lock can change in place, a holder that found nobody when it
    // came (likely the last) first turns ours exclusive: granted, nobody
    // else is on the holder byte. Refused, ours goes and the steps below
    // decide (two holders leaving at once would only refuse each other's
    // turn).
    if (!FJoinedOthers && TBlockFile::ChangesPartOfALock() &&
        KYOYU_TRY(FFile.TryLock(kHolderByte, TLockKind::Exclusive)))
        return true;
    FFile.Unlock(kHolderByte);
    // A holder's shared lock means we were not the last; where the system
    // can ask, it asks first, which spares a holder beside others a try
    // that would be refused.
    const bool asks = TBlockFile::SeesLocks();
    if (asks && KYOYU_TRY(FFile.SeeLock(kHolderByte)) == TLockSeen::Shared) return false;
    if (KYOYU_TRY(FFile.TryLock(kHolderByte, TLockKind::Exclusive))) return true;
    if (asks && KYOYU_TRY(FFile.SeeLock(kHolderByte)) == TLockSeen::Shared) return false;
    // What we met may have been a brief exclusive try under the reset byte;
    // with it held shared no such try is in flight. Those tries are another
    // process's steps of under a second, so the wait is the bound's: a
    // loaded machine must not make the last holder leave its name behind.
    TDeadline deadline(Patient);
    KYOYU_TRY(WaitForLock(FFile, kResetByte, TLockKind::Shared, deadline, FName));
    const TResult<bool> again = FFile.TryLock(kHolderByte, TLockKind::Exclusive);
    FFile.Unlock(kResetByte);
    return again;
}

TResult<void> TLinuxBlockHolding::Leave(bool Patient) noexcept {
    if (std::exchange(FLeft, true)) return {};
    if (GateHeld) FFile.Unlock(kGateByte);
    // The name of our own block goes with the last holder (an attacher that
    // comes in between finds the block empty and resets it, or finds the
    // name gone); another program's stays, stale, for the next bridge. One
    // that cannot tell, or cannot remove it, leaves it as a killed one does,
    // for the next attacher to reset, and says so. Closing the file later
    // drops every lock we still hold on it.
    if (FWhose != TWhose::Ours) {
        FFile.Unlock(kHolderByte);
        return {};
    }
    try {
        if (!KYOYU_TRY(WasLast(Patient)) || !KYOYU_TRY(FFile.NameLeadsHere(FName.FileName))) return {};
        return RemoveName(FFile, FName);
    } catch (const std::bad_alloc&) {
        return TMappingFailure{TMappingError::SystemError, ENOMEM, {}};
    }
}

TLinuxBlockHolding::~TLinuxBlockHolding() { static_cast<void>(Leave(true)); }

// Opens a stale block we are alone on to joiners with its bytes as they
// are: nothing is zeroed or reserved (reserving writes under Wine).
TResult<void> KeepBlock(TBlockFile& File, const TFileFacts& Facts) {
    if (!Facts.Private) KYOYU_TRY(File.MakePrivate());
    return Joined(File);
}

// What an attacher does once its file is open: takes its place and checks
// the file. Empty when the name was removed between our open and our lock:
// the caller opens it anew.
TResult<std::optional<std::unique_ptr<THolding>>> Arrive(TBlockFile File, bool Made, const TBlockName& Name,
                                                         std::optional<std::size_t> Length, TWhose Whose,
                                                         TDeadline& Deadline, TFound& Found) {
    // A file we made and could not use goes with us, when nobody else has
    // taken it up since (we are alone on it).
    const auto dropMade = [&](TMappingFailure Failure) {
        if (Made && Holds(File.TryLock(kHolderByte, TLockKind::Exclusive)) && Holds(File.NameLeadsHere(Name.FileName)))
            static_cast<void>(RemoveName(File, Name));
        return Failure;
    };
    TResult<TPlace> taken = TakePlace(File, Made, Deadline, Name);
    if (!taken) return dropMade(taken.ReleaseError());
    const TPlace place = taken.Value();
    TResult<TFileFacts> checked = OurFacts(File, Name);
    if (!checked) return dropMade(checked.ReleaseError());
    const TFileFacts facts = checked.Value();
    TResult<bool> here = File.NameLeadsHere(Name.FileName);
    if (!here) return dropMade(here.ReleaseError());
    if (!here.Value()) {
        if (Deadline.Passed()) return TimedOut(Name);
        // Closing drops our locks without removing anything.
        return std::optional<std::unique_ptr<THolding>>();
    }
    std::size_t size = facts.Size;
    // Another length than ours is refused before the block is published: a
    // file cut to nothing cannot be (Wine maps no empty file).
    if (place == TPlace::Holder && Length && size != *Length) return HeldByOthers(File, size, *Length, Name);
    if (place == TPlace::Alone) {
        // New or stale: the creator resets it, its length shown before
        // anybody may join.
        if (!Length) return NoLiveBlock(Name);
        if (TResult<void> shown = ShowLength(File, *Length, Deadline, Name); !shown)
            return dropMade(shown.ReleaseError());
        if (Whose == TWhose::Programs && facts.Size == *Length)
            KYOYU_TRY(KeepBlock(File, facts));
        else
            KYOYU_TRY(ResetBlock(File, facts, *Length, Name));
        size = *Length;
    }
    auto holding = std::make_unique<TLinuxBlockHolding>(std::move(File), Name, size, Whose, place == TPlace::Holder);
    // A block its system's own programs cannot reach is not held: the
    // holding leaves as a close does.
    KYOYU_TRY(holding->Publish(Found));
    return std::optional<std::unique_ptr<THolding>>(std::move(holding));
}

// Opens, or with Length creates, the block; an open that finds it new or
// stale leaves it to the creator.
TResult<std::unique_ptr<THolding>> Attach(const TBlockName& Name, std::optional<std::size_t> Length, TFound& Found,
                                          TWhose Whose = TWhose::Ours) {
    // The lock bytes lie past the longest block the protocol takes.
    if (Length && static_cast<std::uint64_t>(*Length) > kLongestBlock)
        return Fail(TMappingError::BadLength, 0, "%1 bytes", std::to_string(*Length));
    TDeadline deadline;
    for (;;) {
        std::optional<TBlockFile> file;
        if (Length) file = KYOYU_TRY(TBlockFile::CreateNew(Name.FileName));
        const bool made = file.has_value();
        if (!file) {
            TResult<TBlockFile> opened = TBlockFile::Open(Name.FileName, TFileAccess::ReadWrite);
            if (!opened) {
                // The last holder just removed it: create it again.
                if (!Length || opened.Error().Error != TMappingError::NotFound) return opened.ReleaseError();
                if (deadline.Passed()) return TimedOut(Name);
                continue;
            }
            file = opened.ReleaseValue();
        }
        std::optional<std::unique_ptr<THolding>> holding = KYOYU_TRY(Arrive(std::move(*file), made, Name, Length, Whose, deadline, Found));
        if (holding) return std::move(*holding);
    }
}

// Opens what is under the name for a look, with the access its locks need.
TResult<TBlockFile> OpenToLook(const TBlockName& Name, bool ProbesHolders) {
    // An exclusive try needs write access; nothing is written.
    return TBlockFile::Open(Name.FileName, ProbesHolders ? TFileAccess::ReadWrite : TFileAccess::Read);
}

// Why a look's reads gave less than it asked: Changed when the file is no
// longer the one of Length bytes under the name (a reset or a removal raced
// it), else a read that failed.
TMappingFailure LookFailed(TBlockFile& File, std::size_t Length, const TBlockName& Name, TMappingFailure Changed) {
    const TResult<bool> here = File.NameLeadsHere(Name.FileName);
    const TResult<TFileFacts> facts = File.Facts();
    if (!Holds(here) || !facts || facts.Value().Size != Length) return Changed;
    return Fail(TMappingError::SystemError, 0, "cannot read %1", ShownPath(Name));
}

// A look's text lock, let go of as soon as it has read (Looked, which it
// returns) and not left to the file's close: under Wine, a lock that goes
// with its handle stays a POSIX lock of the wineserver's for as long as
// another Wine process has a lock on the file (the wineserver keeps the
// descriptor open so as not to drop theirs), and would keep every Linux
// writer out until the last Wine holder leaves.
bool LetGoOfTheText(TBlockFile& File, bool Looked) {
    File.Unlock(kTextByte);
    return Looked;
}

// Whether somebody holds the block, for a look that must not keep it alive.
TResult<bool> Live(TBlockFile& File, TDeadline& Deadline, const TBlockName& Name) {
    if (TBlockFile::SeesLocks()) {
        // An exclusive lock is someone resetting the block or removing it,
        // who is waited for.
        TLockSeen seen = TLockSeen::Exclusive;
        KYOYU_TRY(WaitFor(Deadline, Name, [&]() -> TResult<bool> {
            TResult<TLockSeen> asked = File.SeeLock(kHolderByte);
            if (!asked) return asked.ReleaseError();
            seen = asked.Value();
            return seen != TLockSeen::Exclusive;
        }));
        return seen == TLockSeen::Shared;
    }
    // Our brief try comes only while no attacher is deciding (see the top).
    KYOYU_TRY(WaitForLock(File, kResetByte, TLockKind::Exclusive, Deadline, Name));
    const TResult<bool> alone = File.TryLock(kHolderByte, TLockKind::Exclusive);
    if (alone && alone.Value()) File.Unlock(kHolderByte);
    File.Unlock(kResetByte);
    if (!alone) return alone.Error();
    return !alone.Value();
}

}  // namespace

TNamespaced SplitNamespace(std::string_view Name) {
    const auto sameLetters = [](char A, char B) {
        return std::tolower(static_cast<unsigned char>(A)) == std::tolower(static_cast<unsigned char>(B));
    };
    for (const std::string_view prefix : kNamespacePrefixes)
        if (Name.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), Name.begin(), sameLetters))
            return {prefix, Name.substr(prefix.size())};
    return {{}, Name};
}

TResult<TBlockName> NameFor(std::string_view Name) {
    auto bad = [](const char* Why, auto... Values) { return Fail(TMappingError::BadName, 0, Why, Values...); };
    const std::string_view file = SplitNamespace(Name).Rest;
    if (file.empty()) return bad(ToTranslate("the name is empty"));
    if (file == "." || file == "..") return bad(ToTranslate("the name cannot be \".\" or \"..\""));
    if (file.find('/') != std::string_view::npos) return bad(ToTranslate("the name contains '/'"));
    if (file.find('\\') != std::string_view::npos)
        return bad(ToTranslate("the name contains '\\' (only a leading \"Local\\\" or \"Global\\\" may)"));
    if (file.find('\0') != std::string_view::npos) return bad(ToTranslate("the name contains a NUL byte"));
    // Windows drops them from a file's name, so a Wine copy would reach
    // another file than a Linux copy.
    if (file.back() == '.' || file.back() == ' ')
        return bad(ToTranslate("the name ends in a dot or a space, which Windows drops"));
    if (TBlockFile::FileNameBytes(file) > kLongestFileName)
        return bad(ToTranslate("the name is longer than %1 bytes"), std::to_string(kLongestFileName));
    return TBlockName{std::string(Name), std::string(file)};
}

TResult<std::unique_ptr<THolding>> Open(const TBlockName& Name, TFound& Found) {
    return Attach(Name, std::nullopt, Found);
}

TResult<std::unique_ptr<THolding>> Create(const TBlockName& Name, std::size_t Length, TFound& Found) {
    return Attach(Name, Length, Found);
}

TResult<std::unique_ptr<THolding>> Keep(const TBlockName& Name, std::size_t Length, TFound& Found) {
    return Attach(Name, Length, Found, TWhose::Programs);
}

// Whether File, opened to read anything under the name, is a block of ours
// that nobody holds; another program's object has no holders to tell of.
// Where the system cannot ask who holds a byte, the probe needs a file of
// its own opened to write, and says nothing when it cannot have one.
TResult<bool> NobodyHoldsOurs(TBlockFile& File, const TFileFacts& Facts, TDeadline& Deadline, const TBlockName& Name) {
    if (!CheckOurs(Facts, Name) || Facts.Links == 0) return false;
    if (TBlockFile::SeesLocks()) return !KYOYU_TRY(Live(File, Deadline, Name));
    TResult<TBlockFile> probe = OpenToLook(Name, true);
    if (!probe) return false;
    return !KYOYU_TRY(Live(probe.Value(), Deadline, Name));
}

// Removes each hidden name (see the top) whose file is ours and that
// nobody holds; a name that is held, or that we cannot open, is left.
void DiscardHiddenNames() {
    for (const std::string& hidden : TBlockFile::NamesStartingWith(kHiddenPrefix)) {
        TResult<TBlockFile> opened = TBlockFile::Open(hidden, TFileAccess::ReadWrite);
        if (!opened) continue;
        TBlockFile& file = opened.Value();
        const TBlockName name{hidden, hidden};
        const TResult<bool> alone = [&]() -> TResult<bool> {
            KYOYU_TRY(OurFacts(file, name));
            if (!KYOYU_TRY(file.TryLock(kResetByte, TLockKind::Exclusive))) return false;
            return file.TryLock(kHolderByte, TLockKind::Exclusive);
        }();
        if (Holds(alone) && Holds(file.NameLeadsHere(hidden))) static_cast<void>(file.RemoveName(hidden));
    }
}

TResult<void> DiscardStale(const TBlockName& Name, std::size_t Length) {
    DiscardHiddenNames();
    TBlockFile file = KYOYU_TRY(TBlockFile::Open(Name.FileName, TFileAccess::ReadWrite));
    KYOYU_TRY(OurFacts(file, Name));
    // No attacher is deciding, or resetting, while we hold the reset byte.
    TDeadline deadline;
    KYOYU_TRY(WaitForLock(file, kResetByte, TLockKind::Exclusive, deadline, Name));
    if (!KYOYU_TRY(file.TryLock(kHolderByte, TLockKind::Exclusive)))
        return Fail(TMappingError::InUse, 0, "a live holder has %1", ShownPath(Name));
    // Alone on it now: nobody can join or remove it until we close.
    const TFileFacts facts = KYOYU_TRY(file.Facts());
    if (!KYOYU_TRY(file.NameLeadsHere(Name.FileName)))
        return NoBlockAt(Name.FileName);
    KYOYU_TRY(CheckStaleLength(facts.Size, Length, Name));
    return RemoveName(file, Name);
}

TResult<void> LookAt(const TBlockName& Name, std::size_t Length, const std::function<bool(const TReadAt&)>& Look) {
    TBlockFile file = KYOYU_TRY(OpenToLook(Name, !TBlockFile::SeesLocks()));
    const TFileFacts facts = KYOYU_TRY(OurFacts(file, Name));
    if (facts.Links == 0) return NoLiveBlock(Name);
    TDeadline deadline;
    const bool live = KYOYU_TRY(Live(file, deadline, Name));
    if (!KYOYU_TRY(file.NameLeadsHere(Name.FileName))) return NoLiveBlock(Name);
    // A whole block that nobody holds; a file of another length that nobody
    // holds is none (a first holder has made it and not yet taken its place).
    if (!live) return facts.Size == Length ? NobodyHolds(Name) : NoLiveBlock(Name);
    // As a view is mapped: a block of another length is its holders' layout,
    // not ours (our counter would lie in their text). Its length is taken
    // now that no reset is under way.
    if (const std::size_t size = KYOYU_TRY(file.Facts()).Size; size != Length)
        return HeldByOthers(file, size, Length, Name);
    KYOYU_TRY(WaitForLock(file, kTextByte, TLockKind::Shared, deadline, Name));
    if (!LetGoOfTheText(file, Look(file.Reader()))) return LookFailed(file, Length, Name, NoLiveBlock(Name));
    return {};
}

TResult<void> LookAtAny(const TBlockName& Name, const std::function<bool(std::size_t Length, const TReadAt&)>& Look,
                        bool* Unheld) {
    TBlockFile file = KYOYU_TRY(TBlockFile::Open(Name.FileName, TFileAccess::Read));
    const TFileFacts facts = KYOYU_TRY(file.Facts());
    if (!facts.Regular) return NotARegularFile(Name.FileName);
    TDeadline deadline;
    if (Unheld != nullptr) *Unheld = KYOYU_TRY(NobodyHoldsOurs(file, facts, deadline, Name));
    // Our holders' text lock; another program's object has none to wait for.
    KYOYU_TRY(WaitForLock(file, kTextByte, TLockKind::Shared, deadline, Name));
    if (!LetGoOfTheText(file, Look(facts.Size, file.Reader())))
        return LookFailed(file, facts.Size, Name,
                          Fail(TMappingError::NotFound, 0, "%1 changed while it was read", ShownPath(Name)));
    return {};
}

}  // namespace platform::linux_block
