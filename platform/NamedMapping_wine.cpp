// The Linux block under Wine. A Windows copy that Wine runs on Linux holds
// the block "NAME" as the file /dev/shm/NAME, reached through the drive that
// Wine maps to "/", by the rules of NamedMapping_posix.cpp: Wine turns
// LockFileEx into POSIX record locks held by the wineserver, and those meet
// the Linux copies' OFD locks on the same bytes (the gate 2^40, the holder
// byte 2^40+1, the reset byte 2^40+2, the text byte 2^40+3). The wineserver
// drops a killed process's locks, so a killed Wine holder leaves the block
// as a killed Linux one does.
//
// Windows has no GETLK and no change of a lock from shared to exclusive,
// so two steps of the Linux protocol are made otherwise:
//   - "is anybody on the holder byte" is an exclusive try that is granted.
//     Another attacher that met that brief lock would take the block for
//     live, so an attacher here (and a peek) asks only while it holds the
//     reset byte exclusively, when no attacher is deciding;
//   - the last holder's test is the same order as on Linux: release the
//     shared lock, then try the exclusive one. A resetter turns its
//     exclusive holder lock into a shared one by unlocking and then locking
//     shared; in between it still holds the reset byte, so no attacher
//     decides and no discard begins, and only a peek can meet the gap (and
//     say there is no live block).
//
// Removing the name: Wine removes a deleted file's name only when the last
// Wine handle to it closes, and a Windows program may keep the published
// mapping (below) open for long. A name that stayed would be reset and
// joined by the next attacher, and then vanish under it. So the last holder
// first renames the file to a hidden name (".kyoyu-gone-PID-N", which
// Wine does at once) and deletes that; the hidden name goes with the last
// handle. Attachers on either side check, after their lock, that the name
// still leads to the file they hold.
//
// Mode and owner: a file that Wine creates gets 0666 less the umask unless
// a security descriptor says otherwise; Wine gives owner-only bits to an
// allowed entry that names the descriptor's owner when the owner is not in
// our token, so the descriptor below names SYSTEM for both and the file
// gets 0600 (its real owner is our uid all the same). Wine describes a file
// to us by its uid and mode: our user as the owner, and an entry for
// Everyone when the mode gives "other" any bit. The group bits it does not
// show; the Linux side refuses such a file.
//
// Windows programs see the block: every holder here publishes the file as
// the named mapping "NAME" and keeps the event "NAME/linux" beside it, made
// first, so that a copy that finds the mapping can tell ours (joined on the
// Linux side) from one a Windows program made (a Windows-only block, joined
// as on Windows). Each holder maps its own unnamed mapping of the file, so
// its view is the Linux block's even if the name was taken in between.

#include "NamedMapping_wine.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "OwnedHandle_win.h"
#include "WideText_win.h"

namespace platform::wine {

const char* const kWindowsOnlyRemark =
    "this block is one of Wine's own named objects, made first by a Windows program: Linux copies cannot see it";

namespace {

using THolding = TMappingAccess::THolding;

constexpr DWORD kLongestPause = 5;

constexpr const wchar_t* kHiddenPrefix = L".kyoyu-gone-";

// Wine's own export, in kernel32: the DOS path of a Unix path, allocated
// from the process heap; null when no drive reaches it.
using TDosFileName = WCHAR*(CDECL*)(const char*);

// "Z:\dev\shm\" or whichever drive Wine maps to "/"; empty when none.
std::wstring FindShmDirectory() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) return {};
    char share[2];
    if (GetEnvironmentVariableA("KYOYU_WINE_SHARE", share, sizeof share) == 1 && share[0] == '0') return {};
    const auto dosFileName = reinterpret_cast<TDosFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    if (dosFileName == nullptr) return {};
    WCHAR* dos = dosFileName("/dev/shm");
    if (dos == nullptr) return {};
    std::wstring directory(dos);
    HeapFree(GetProcessHeap(), 0, dos);
    const DWORD attributes = GetFileAttributesW(directory.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return {};
    return directory + L"\\";
}

const std::wstring& ShmDirectory() {
    static const std::wstring directory = FindShmDirectory();
    return directory;
}

std::wstring FilePath(const std::string& Name) { return ShmDirectory() + WideFromAnsi(Name); }
std::string ShownPath(const std::string& Name) { return "/dev/shm/" + Name; }

TMappingFailure Failure(TMappingError Error, int SystemCode, std::string Detail) {
    return {Error, SystemCode, std::move(Detail)};
}

TMappingFailure LastFailure(TMappingError Error, const std::string& Detail) {
    return Failure(Error, static_cast<int>(GetLastError()), Detail);
}

TMappingFailure TimedOut(const std::string& Name) {
    return Failure(TMappingError::TimedOut, 0,
                   "another process kept " + ShownPath(Name) + " locked for over a second (is it stopped?)");
}

// --- Lock bytes ---------------------------------------------------------

OVERLAPPED At(std::uint64_t Offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(Offset);
    at.OffsetHigh = static_cast<DWORD>(Offset >> 32);
    return at;
}

enum class TWait { Granted, TimedOut, Failed };

// One try for the lock on the byte: granted, taken by someone else
// (TimedOut), or a failure (GetLastError tells).
TWait TryLock(HANDLE File, std::int64_t Byte, bool Exclusive) {
    OVERLAPPED at = At(static_cast<std::uint64_t>(Byte));
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (LockFileEx(File, flags, 0, 1, 0, &at)) return TWait::Granted;
    return GetLastError() == ERROR_LOCK_VIOLATION ? TWait::TimedOut : TWait::Failed;
}

void Unlock(HANDLE File, std::int64_t Byte) {
    OVERLAPPED at = At(static_cast<std::uint64_t>(Byte));
    UnlockFileEx(File, 0, 1, 0, &at);
}

// One deadline for all the waits of one call, as on Linux; an impatient
// one tries once.
class TDeadline {
public:
    explicit TDeadline(bool Patient = true) : FPatient(Patient) {}
    bool Passed() {
        if (!FPatient) return true;
        const ULONGLONG now = GetTickCount64();
        if (FAt == 0) FAt = now + static_cast<ULONGLONG>(kWaitBound.count());
        return now >= FAt;
    }

private:
    bool FPatient;
    ULONGLONG FAt = 0;
};

TWait WaitForLock(HANDLE File, std::int64_t Byte, bool Exclusive, TDeadline& Deadline) {
    DWORD pause = 1;
    for (;;) {
        const TWait wait = TryLock(File, Byte, Exclusive);
        if (wait != TWait::TimedOut || Deadline.Passed()) return wait;
        Sleep(pause);
        pause = std::min(pause * 2, kLongestPause);
    }
}

TMappingFailure FailureOf(TWait Wait, const std::string& Name) {
    if (Wait == TWait::TimedOut) return TimedOut(Name);
    return LastFailure(TMappingError::SystemError, "cannot lock " + ShownPath(Name));
}

bool NeedsGate(std::size_t Length) { return Length % alignof(std::int32_t) != 0; }

// --- The file -----------------------------------------------------------

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens what is under the name; none with the failure otherwise (NotFound
// when nothing is).
TOwnedHandle OpenFile(const std::string& Name, DWORD Access, TMappingFailure& Reason) {
    TOwnedHandle file = OwnedFile(CreateFileW(FilePath(Name).c_str(), Access, kShareAll, nullptr, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) return file;
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
        Reason = Failure(TMappingError::NotFound, 0, "no block " + ShownPath(Name));
    else if (code == ERROR_ACCESS_DENIED)
        Reason = Failure(TMappingError::NotOurs, static_cast<int>(code), "cannot open " + ShownPath(Name));
    else
        Reason = Failure(TMappingError::SystemError, static_cast<int>(code), "cannot open " + ShownPath(Name));
    return {};
}

// Creates the file with mode 0600 (see the top of this file); none when the
// name is taken (ERROR_FILE_EXISTS) or on failure.
TOwnedHandle CreateFile0600(const std::string& Name) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:SYD:P(A;;GRGW;;;SY)", SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return {};
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    TOwnedHandle file = OwnedFile(CreateFileW(FilePath(Name).c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll,
                                              &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    const DWORD code = GetLastError();
    LocalFree(descriptor);
    SetLastError(code);
    return file;
}

// ntdll's NtQueryInformationFile, for the file's index: GetFileInformationByHandle
// gives it too, but asks Wine for the volume's serial number on the way,
// which costs about a millisecond a call.
struct TIoStatus {
    union {
        LONG Status;
        void* Pointer;
    };
    ULONG_PTR Information;
};
constexpr int kFileInternalInformation = 6;
using TQueryInformationFile = LONG(WINAPI*)(HANDLE, TIoStatus*, void*, ULONG, int);

// What tells two files apart in one folder (Wine gives the inode's number
// as the index), and the file's links.
struct TFileIdentity {
    LONGLONG Index = 0;
    DWORD Links = 0;
};

std::optional<TFileIdentity> IdentityOf(HANDLE File) {
    static const auto query = reinterpret_cast<TQueryInformationFile>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationFile")));
    FILE_STANDARD_INFO standard{};
    LARGE_INTEGER index{};
    TIoStatus status{};
    if (query == nullptr || !GetFileInformationByHandleEx(File, FileStandardInfo, &standard, sizeof standard) ||
        query(File, &status, &index, sizeof index, kFileInternalInformation) != 0)
        return std::nullopt;
    return TFileIdentity{index.QuadPart, standard.NumberOfLinks};
}

// Whether the name still leads to the file open as File: not removed, and
// not renamed away by a last holder (see the top of this file).
bool NameLeadsTo(HANDLE File, const std::string& Name) {
    const auto held = IdentityOf(File);
    if (!held || held->Links == 0) return false;
    const TOwnedHandle named = OwnedFile(CreateFileW(FilePath(Name).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!named) return false;
    const auto now = IdentityOf(named.Get());
    return now && now->Index == held->Index;
}

std::optional<std::size_t> SizeOf(HANDLE File) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(File, &size)) return std::nullopt;
    return static_cast<std::size_t>(size.QuadPart);
}

struct TLocalFree {
    void operator()(HLOCAL Memory) const noexcept { LocalFree(Memory); }
};

// Our token's user and SYSTEM, for the owner check; learnt once.
struct TKnownSids {
    bool Known = false;
    BYTE User[SECURITY_MAX_SID_SIZE] = {};
    BYTE System[SECURITY_MAX_SID_SIZE] = {};
};

TKnownSids LearnSids() {
    TKnownSids sids;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return sids;
    struct {
        TOKEN_USER User;
        BYTE Room[SECURITY_MAX_SID_SIZE];
    } user{};
    DWORD length = 0;
    const bool got = GetTokenInformation(token, TokenUser, &user, sizeof user, &length) &&
                     CopySid(sizeof sids.User, sids.User, user.User.User.Sid);
    CloseHandle(token);
    DWORD systemLength = sizeof sids.System;
    sids.Known = got && CreateWellKnownSid(WinLocalSystemSid, nullptr, sids.System, &systemLength);
    return sids;
}

const TKnownSids& KnownSids() {
    static const TKnownSids sids = LearnSids();
    return sids;
}

// Why the file is not one we may use, or None: owned by us, and no entry
// that lets anybody but us (and SYSTEM, which Wine always names) in.
TMappingFailure CheckOurs(HANDLE File, const std::string& Name) {
    const std::string shown = ShownPath(Name);
    if (GetFileType(File) != FILE_TYPE_DISK) return Failure(TMappingError::NotOurs, 0, shown + " is not a regular file");
    PSID owner = nullptr;
    PACL access = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (const DWORD code = GetSecurityInfo(File, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                           &owner, nullptr, &access, nullptr, &descriptor);
        code != ERROR_SUCCESS)
        return Failure(TMappingError::SystemError, static_cast<int>(code), "cannot learn who owns " + shown);
    const TOwned<HLOCAL, TLocalFree> freed(descriptor);
    const TKnownSids& sids = KnownSids();
    if (!sids.Known) return Failure(TMappingError::SystemError, 0, "cannot learn who we are");
    PSID us = const_cast<BYTE*>(sids.User);
    PSID system = const_cast<BYTE*>(sids.System);
    if (owner == nullptr || !EqualSid(owner, us)) return Failure(TMappingError::NotOurs, 0, shown + " belongs to another user");
    const TMappingFailure open = Failure(TMappingError::NotOurs, 0, shown + " is open to other users");
    if (access == nullptr) return open;
    for (DWORD i = 0; i < access->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(access, i, &entry)) return open;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart;
        if (!EqualSid(sid, us) && !EqualSid(sid, system)) return open;
    }
    return {};
}

// Reads of the file with ReadFile at an offset: a reset racing them can cut
// them short but never fault them.
TReadAt ReadFrom(HANDLE File) {
    return [File](std::size_t Offset, char* Into, std::size_t Count) {
        for (std::size_t done = 0; done < Count;) {
            OVERLAPPED at = At(Offset + done);
            DWORD got = 0;
            const auto piece = static_cast<DWORD>(std::min<std::size_t>(Count - done, 1 << 20));
            if (!ReadFile(File, Into + done, piece, &got, &at) || got == 0) return false;
            done += got;
        }
        return true;
    };
}

// Zeroes the first Length bytes in place, writing them, so that the pages
// are reserved now: a full /dev/shm fails the attach, not a later store.
TMappingFailure ZeroInPlace(HANDLE File, std::size_t Length, const std::string& Name) {
    static const char zeros[64 * 1024] = {};
    for (std::size_t done = 0; done < Length;) {
        OVERLAPPED at = At(done);
        DWORD written = 0;
        const auto piece = static_cast<DWORD>(std::min(Length - done, sizeof zeros));
        if (!WriteFile(File, zeros, piece, &written, &at) || written == 0) {
            const DWORD code = GetLastError();
            if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL)
                return Failure(TMappingError::NoSpace, static_cast<int>(code),
                               "cannot reserve " + std::to_string(Length) + " bytes in /dev/shm");
            return Failure(TMappingError::SystemError, static_cast<int>(code), "cannot write " + ShownPath(Name));
        }
        done += written;
    }
    return {};
}

// Removes the name as a last holder may (see the top of this file).
void RemoveName(const std::string& Name) {
    static LONG serial = 0;
    const std::wstring path = FilePath(Name);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const std::wstring hidden = ShmDirectory() + kHiddenPrefix + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                    std::to_wstring(InterlockedIncrement(&serial));
        if (MoveFileExW(path.c_str(), hidden.c_str(), 0)) {
            DeleteFileW(hidden.c_str());
            return;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    DeleteFileW(path.c_str());
}

// The length rule of the Linux side for a file nobody holds: what a killed
// creator or killed holders leave (0 bytes, or the block's) may be reset or
// removed; any other length is another program's, left alone.
TMappingFailure CheckStaleLength(std::size_t Size, std::size_t Length, const std::string& Name) {
    if (Size == 0 || Size == Length) return {};
    return Failure(TMappingError::WrongLength, 0,
                   ShownPath(Name) + " is " + std::to_string(Size) + " bytes, not " + std::to_string(Length) +
                       ": another program's object, left alone");
}

std::string MarkerName(const std::string& Name) { return Name + kMarkerSuffix; }

// --- Attaching ----------------------------------------------------------

enum class TPlace { Holder, Alone };

// Decides whether the block is live (see the top of this file). Holder:
// joined, with the holder byte shared. Alone: nobody is on it; we hold the
// reset byte and the holder byte exclusively, and reset it.
std::optional<TPlace> TakePlace(HANDLE File, TDeadline& Deadline, const std::string& Name, TMappingFailure& Reason) {
    if (const TWait wait = WaitForLock(File, kResetByte, true, Deadline); wait != TWait::Granted) {
        Reason = FailureOf(wait, Name);
        return std::nullopt;
    }
    if (TryLock(File, kHolderByte, true) == TWait::Granted) return TPlace::Alone;
    const TWait joined = WaitForLock(File, kHolderByte, false, Deadline);
    Unlock(File, kResetByte);
    if (joined != TWait::Granted) {
        Reason = FailureOf(joined, Name);
        return std::nullopt;
    }
    return TPlace::Holder;
}

// After a reset: from the exclusive holder lock to the shared one, and
// attachers may decide again.
bool Joined(HANDLE File) {
    Unlock(File, kHolderByte);
    const bool joined = TryLock(File, kHolderByte, false) == TWait::Granted;
    Unlock(File, kResetByte);
    return joined;
}

// Shows the block to Windows programs: the marker first, then the mapping.
void Publish(THolding& Holding, HANDLE File) {
    Holding.Marker = AsNative(CreateEventA(nullptr, TRUE, FALSE, MarkerName(Holding.Path).c_str()));
    if (Holding.Marker == 0) return;
    Holding.Published =
        AsNative(CreateFileMappingW(File, nullptr, PAGE_READWRITE, 0, 0, WideFromAnsi(Holding.Path).c_str()));
}

void CloseAll(const THolding& Holding) noexcept {
    for (const std::intptr_t handle : {Holding.Native, Holding.Published, Holding.Marker, Holding.File})
        if (handle != 0) CloseHandle(AsHandle(handle));
}

// Opens, or with Length creates, the Linux block; an open that finds it new
// or stale leaves it to the creator.
TMappingHandle Attach(const std::string& Name, std::optional<std::size_t> Length) {
    TDeadline deadline;
    for (;;) {
        TMappingFailure failure;
        TOwnedHandle file;
        if (Length) {
            file = CreateFile0600(Name);
            if (!file && GetLastError() != ERROR_FILE_EXISTS)
                return TMappingHandle(LastFailure(TMappingError::SystemError, "cannot create " + ShownPath(Name)));
        }
        if (!file) {
            file = OpenFile(Name, GENERIC_READ | GENERIC_WRITE, failure);
            if (!file) {
                // The last holder just removed it: create it again.
                if (!Length || failure.Error != TMappingError::NotFound) return TMappingHandle(failure);
                if (deadline.Passed()) return TMappingHandle(TimedOut(Name));
                continue;
            }
        }
        const std::optional<TPlace> place = TakePlace(file.Get(), deadline, Name, failure);
        if (!place) return TMappingHandle(failure);
        if (failure = CheckOurs(file.Get(), Name); failure.Error != TMappingError::None) return TMappingHandle(failure);
        if (!NameLeadsTo(file.Get(), Name)) {
            // Closing drops our locks.
            if (deadline.Passed()) return TMappingHandle(TimedOut(Name));
            continue;
        }
        const std::optional<std::size_t> size = SizeOf(file.Get());
        if (!size) return TMappingHandle(LastFailure(TMappingError::SystemError, ShownPath(Name)));
        std::size_t length = *size;
        if (*place == TPlace::Alone) {
            if (!Length) return TMappingHandle(Failure(TMappingError::NotFound, 0, "no live block " + ShownPath(Name)));
            if (failure = CheckStaleLength(*size, *Length, Name); failure.Error != TMappingError::None)
                return TMappingHandle(failure);
            failure = ZeroInPlace(file.Get(), *Length, Name);
            if (failure.Error == TMappingError::None && !Joined(file.Get()))
                failure = LastFailure(TMappingError::SystemError, "cannot lock " + ShownPath(Name));
            if (failure.Error != TMappingError::None) {
                RemoveName(Name);
                return TMappingHandle(failure);
            }
            length = *Length;
        }
        THolding holding;
        holding.Path = Name;
        holding.Length = length;
        holding.Native = AsNative(CreateFileMappingW(file.Get(), nullptr, PAGE_READWRITE, 0, 0, nullptr));
        if (holding.Native == 0) {
            const TMappingFailure unmappable = LastFailure(TMappingError::SystemError, "cannot map " + ShownPath(Name));
            // As a holder leaves: the last one removes the name.
            holding.File = AsNative(file.Release());
            Leave(holding);
            return TMappingHandle(unmappable);
        }
        Publish(holding, file.Get());
        holding.File = AsNative(file.Release());
        return TMappingAccess::Held(std::move(holding), TimedOut(Name));
    }
}

}  // namespace

bool SharesWithLinux() { return !ShmDirectory().empty(); }

bool WindowsOnlyBlock(const std::string& Name) {
    const TOwnedHandle mapping = Owned(OpenFileMappingA(FILE_MAP_READ, FALSE, Name.c_str()));
    if (!mapping && GetLastError() != ERROR_ACCESS_DENIED) return false;
    return !Owned(OpenEventA(SYNCHRONIZE, FALSE, MarkerName(Name).c_str()));
}

TMappingHandle OpenLinuxBlock(const std::string& Name) { return Attach(Name, std::nullopt); }

TMappingHandle CreateLinuxBlock(const std::string& Name, std::size_t Length) { return Attach(Name, Length); }

TMappingFailure DiscardStaleLinuxBlock(const std::string& Name, std::size_t Length) {
    TMappingFailure failure;
    const TOwnedHandle file = OpenFile(Name, GENERIC_READ | GENERIC_WRITE, failure);
    if (!file) return failure;
    if (failure = CheckOurs(file.Get(), Name); failure.Error != TMappingError::None) return failure;
    TDeadline deadline;
    if (const TWait wait = WaitForLock(file.Get(), kResetByte, true, deadline); wait != TWait::Granted)
        return FailureOf(wait, Name);
    if (TryLock(file.Get(), kHolderByte, true) != TWait::Granted)
        return Failure(TMappingError::InUse, 0, "a live holder has " + ShownPath(Name));
    if (!NameLeadsTo(file.Get(), Name)) return Failure(TMappingError::NotFound, 0, "no block " + ShownPath(Name));
    const std::optional<std::size_t> size = SizeOf(file.Get());
    if (!size) return LastFailure(TMappingError::SystemError, ShownPath(Name));
    if (failure = CheckStaleLength(*size, Length, Name); failure.Error != TMappingError::None) return failure;
    RemoveName(Name);
    return {};
}

TMappingFailure LookAtLinuxBlock(const std::string& Name, std::size_t Length,
                                 const std::function<bool(const TReadAt&)>& Look) {
    TMappingFailure failure;
    // Write access for the exclusive tries; nothing is written.
    const TOwnedHandle file = OpenFile(Name, GENERIC_READ | GENERIC_WRITE, failure);
    if (!file) return failure;
    if (failure = CheckOurs(file.Get(), Name); failure.Error != TMappingError::None) return failure;
    const TMappingFailure noLiveBlock = Failure(TMappingError::NotFound, 0, "no live block " + ShownPath(Name));
    const std::optional<std::size_t> size = SizeOf(file.Get());
    if (!size) return LastFailure(TMappingError::SystemError, ShownPath(Name));
    if (*size < Length)
        return Failure(TMappingError::WrongLength, 0,
                       ShownPath(Name) + " is " + std::to_string(*size) + " bytes, fewer than " + std::to_string(Length));
    TDeadline deadline;
    if (const TWait wait = WaitForLock(file.Get(), kResetByte, true, deadline); wait != TWait::Granted)
        return FailureOf(wait, Name);
    const bool live = TryLock(file.Get(), kHolderByte, true) != TWait::Granted;
    if (!live) Unlock(file.Get(), kHolderByte);
    Unlock(file.Get(), kResetByte);
    if (!live || !NameLeadsTo(file.Get(), Name)) return noLiveBlock;
    if (const TWait wait = WaitForLock(file.Get(), kTextByte, false, deadline); wait != TWait::Granted)
        return FailureOf(wait, Name);
    const bool looked = Look(ReadFrom(file.Get()));
    Unlock(file.Get(), kTextByte);
    return looked ? TMappingFailure{} : noLiveBlock;
}

TMappingFailure LookAtLinuxFile(const std::string& Name,
                                const std::function<bool(std::size_t Length, const TReadAt&)>& Look) {
    TMappingFailure failure;
    const TOwnedHandle file = OpenFile(Name, GENERIC_READ, failure);
    if (!file) return failure;
    if (GetFileType(file.Get()) != FILE_TYPE_DISK)
        return Failure(TMappingError::NotOurs, 0, ShownPath(Name) + " is not a regular file");
    const std::optional<std::size_t> size = SizeOf(file.Get());
    if (!size) return LastFailure(TMappingError::SystemError, ShownPath(Name));
    // Our holders' text lock; another program's file has none to wait for.
    TDeadline deadline;
    if (const TWait wait = WaitForLock(file.Get(), kTextByte, false, deadline); wait != TWait::Granted)
        return FailureOf(wait, Name);
    const bool looked = Look(*size, ReadFrom(file.Get()));
    Unlock(file.Get(), kTextByte);
    if (!looked) return Failure(TMappingError::NotFound, 0, ShownPath(Name) + " changed while it was read");
    return {};
}

bool LockGate(TMappingHandle& Handle) {
    THolding& holding = TMappingAccess::Holding(Handle);
    if (holding.GateHeld || !NeedsGate(holding.Length)) return true;
    TDeadline deadline(TMappingAccess::Patient(Handle));
    const TWait wait = WaitForLock(AsHandle(holding.File), kGateByte, true, deadline);
    TMappingAccess::Waited(Handle, wait == TWait::TimedOut);
    holding.GateHeld = wait == TWait::Granted;
    return holding.GateHeld;
}

void ReleaseGate(TMappingHandle& Handle) noexcept {
    THolding& holding = TMappingAccess::Holding(Handle);
    if (!holding.GateHeld) return;
    Unlock(AsHandle(holding.File), kGateByte);
    holding.GateHeld = false;
}

TTextLock LockText(TMappingHandle& Handle, TLockKind Kind) {
    const THolding& holding = TMappingAccess::Holding(Handle);
    TDeadline deadline(TMappingAccess::Patient(Handle));
    const TWait wait = WaitForLock(AsHandle(holding.File), kTextByte, Kind == TLockKind::Exclusive, deadline);
    TMappingAccess::Waited(Handle, wait == TWait::TimedOut);
    if (wait == TWait::Granted) return TMappingAccess::Locked({holding.File, true});
    return TMappingAccess::NotLocked(FailureOf(wait, holding.Path));
}

void UnlockText(std::intptr_t File) noexcept { Unlock(AsHandle(File), kTextByte); }

void Leave(const THolding& Holding) noexcept {
    const HANDLE file = AsHandle(Holding.File);
    if (Holding.GateHeld) Unlock(file, kGateByte);
    // Our shared lock first, then the exclusive try that only the last
    // holder is granted; an attacher that meets it in between waits for it.
    Unlock(file, kHolderByte);
    if (TryLock(file, kHolderByte, true) == TWait::Granted && NameLeadsTo(file, Holding.Path)) RemoveName(Holding.Path);
    // Closing the file drops every lock we hold on it.
    CloseAll(Holding);
}

TMappedView MapView(const TMappingHandle& Handle, std::size_t Length) {
    const THolding& holding = TMappingAccess::Holding(Handle);
    // As on Linux: only a file of exactly the holder's length.
    if (Length == 0 || holding.Length != Length)
        return TMappedView({TMappingError::WrongLength, 0,
                            ShownPath(holding.Path) + " is " + std::to_string(holding.Length) + " bytes, not " +
                                std::to_string(Length) + ": held by holders of another size"});
    void* data = MapViewOfFile(AsHandle(holding.Native), FILE_MAP_WRITE, 0, 0, Length);
    if (data == nullptr) return TMappedView(LastFailure(TMappingError::SystemError, "cannot map " + ShownPath(holding.Path)));
    return TMappingAccess::View(static_cast<char*>(data), Length);
}

}  // namespace platform::wine
