// The Linux block's file for a Windows copy under Wine (LinuxBlockSystem.h):
// the file /dev/shm/NAME, reached through the drive that Wine maps to "/".
// What Wine gives, and how this file keeps the contract with it:
//   - locks: ntdll's NtLockFile on the bytes, which Wine makes a POSIX
//     record lock held by the wineserver: it meets the Linux copies' OFD
//     locks on the same bytes and goes when the process is killed. It is
//     called without a status block or completion context: LockFileEx
//     passes one, and Wine then prints a fixme on standard error. Windows
//     has no way to ask who holds a byte (no GETLK), unlocks only exactly
//     what one lock took, and cannot change a lock from exclusive to shared
//     in one step: MakeShared unlocks and then locks;
//   - links: Wine follows a symbolic link when it opens a file and shows
//     no link as one, but it names an open file by the path it resolved
//     (NtQueryObject). A file is used only when that path is
//     /dev/shm's own (resolved too) with NAME in it: a link, wherever it
//     leads, is refused before a byte is read or written. A name is renamed
//     away and removed only through our own handle to the file, whose
//     resolved path was the name itself, so no remove reaches a file
//     elsewhere;
//   - removing: Wine removes a deleted file's name only when the last Wine
//     handle to it closes (NameOutlivesRemoval), and renaming a name does
//     it at once;
//   - mode and owner: a file that Wine creates gets 0666 less the umask
//     unless a security descriptor says otherwise; Wine gives owner-only
//     bits to an allowed entry that names the descriptor's owner when the
//     owner is not in our token, so the descriptor below names SYSTEM for
//     both and the file gets 0600 (its real owner is our uid all the same).
//     Wine describes a file to us by its uid and mode: our user as the
//     owner, and an entry for Everyone when the mode gives "other" any bit.
//     The group bits it does not show;
//   - zeroing and reserving write zeros (Wine punches no holes), so the
//     pages are reserved when it returns, and never past the file's end (a
//     file another program cut short stays short); a new file's length is
//     set without writing;
//   - publishing: the file as the named mapping NAME, which Windows programs
//     open, with the event "NAME/linux" made first beside it, so that a copy
//     that finds the mapping can tell ours (the Linux block) from one a
//     Windows program made (a Windows-only block, NamedMapping_win.cpp). A
//     holder that made the mapping maps its views from it; one that found
//     it (another holder's, kept from the check that found it, or given by
//     CreateFileMapping) maps its own unnamed mapping of the file, so its
//     view is the Linux block's even if the name was taken in between.

#include "NamedMapping_wine.h"

#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "LinuxBlockSystem.h"
#include "OwnedHandle_win.h"
#include "WideText_win.h"

namespace platform {

struct TBlockFile::TInsides {
    TOwnedHandle File;
    std::string FileName;
    // The unnamed mapping for our views, and what shows the block to
    // Windows programs; closed before the file.
    TOwnedHandle Mapping;
    TOwnedHandle Marker;
    TOwnedHandle Published;
    // Whether we made Published, of our file, rather than found it.
    bool PublishedOurs = false;
};

namespace wine {

const char* const kWindowsOnlyRemark = ToTranslate(
    "this block is one of Wine's own named objects, made first by a Windows program: Linux copies cannot see it");
const char* const kNameTakenNote = ToTranslate("another kind of object, or another user's, has the name");

namespace {

// Wine's own export, in kernel32: the DOS path of a Unix path, allocated
// from the process heap; null when no drive reaches it.
using TDosFileName = WCHAR*(CDECL*)(const char*);

struct THeapFree {
    void operator()(WCHAR* Memory) const noexcept { HeapFree(GetProcessHeap(), 0, Memory); }
};

// The name Wine gives an open file or folder, links followed
// ("\??\Z:\dev\shm\NAME"), from ntdll's NtQueryObject, which takes names past
// MAX_PATH where GetFinalPathNameByHandleW does not; empty when it cannot
// say.
struct TUnicodeString {
    USHORT Length;
    USHORT MaximumLength;
    PWSTR Buffer;
};
constexpr int kObjectNameInformation = 1;
using TQueryObject = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);

std::wstring ResolvedPath(HANDLE Handle) {
    static const auto query = reinterpret_cast<TQueryObject>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    if (query == nullptr) return {};
    alignas(TUnicodeString) char buffer[sizeof(TUnicodeString) + 2 * 1024 * sizeof(WCHAR)];
    ULONG got = 0;
    if (query(Handle, kObjectNameInformation, buffer, sizeof buffer, &got) != 0) return {};
    const auto* name = reinterpret_cast<const TUnicodeString*>(buffer);
    return std::wstring(name->Buffer, name->Length / sizeof(WCHAR));
}

// Where /dev/shm is: the DOS path of its files ("Z:\dev\shm\", or whichever
// drive Wine maps to "/"), and the path Wine resolves for the folder; empty
// when there is none to share.
struct TShmDirectory {
    std::wstring Path;
    std::wstring Resolved;
};

TShmDirectory FindShmDirectory() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) return {};
    char share[2];
    if (GetEnvironmentVariableA("KYOYU_WINE_SHARE", share, sizeof share) == 1 && share[0] == '0') return {};
    const auto dosFileName = reinterpret_cast<TDosFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    if (dosFileName == nullptr) return {};
    const TOwned<WCHAR*, THeapFree> dos(dosFileName(kShmDirectory));
    if (dos.Get() == nullptr) return {};
    const std::wstring directory(dos.Get());
    const TOwnedHandle folder = OwnedFile(CreateFileW(directory.c_str(), FILE_READ_ATTRIBUTES,
                                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder || (GetFileAttributesW(directory.c_str()) & FILE_ATTRIBUTE_DIRECTORY) == 0) return {};
    std::wstring resolved = ResolvedPath(folder.Get());
    if (resolved.empty()) return {};
    // The \\?\ form takes names past MAX_PATH, as the longest block's is.
    return {L"\\\\?\\" + directory + L"\\", resolved + L"\\"};
}

const TShmDirectory& ShmDirectory() {
    static const TShmDirectory directory = FindShmDirectory();
    return directory;
}

std::wstring FilePath(const std::string& FileName) { return ShmDirectory().Path + WideFromAnsi(FileName); }
std::string ShownPath(const std::string& FileName) { return std::string(kShmDirectory) + "/" + FileName; }

std::string MarkerName(const std::string& Name) { return Name + kMarkerSuffix; }

}  // namespace

bool SharesWithLinux() { return !ShmDirectory().Path.empty(); }

namespace {

// What this thread's last check found of a Linux block's publication, for
// the Publish of the attach that follows it.
struct TFoundPublication {
    std::string Name;
    TOwnedHandle Mapping;
    TOwnedHandle Marker;
};
thread_local TFoundPublication found;

}  // namespace

bool WindowsOnlyBlock(const std::string& Name, bool KeepFound) {
    ForgetPublication();
    TOwnedHandle mapping = Owned(OpenFileMappingA(FILE_MAP_WRITE, FALSE, Name.c_str()));
    if (!mapping && GetLastError() != ERROR_ACCESS_DENIED) return false;
    TOwnedHandle marker = Owned(OpenEventA(SYNCHRONIZE, FALSE, MarkerName(Name).c_str()));
    if (!marker) return true;
    // A holder's publication: ours too if we join it, which saves making
    // both again (another user's mapping, which we may not open, never is).
    if (mapping && KeepFound) found = {Name, std::move(mapping), std::move(marker)};
    return false;
}

void ForgetPublication() { found = {}; }

}  // namespace wine

namespace {

// The publication the last check found for Name, if it was kept.
std::optional<wine::TFoundPublication> TakeFoundPublication(const std::string& Name) {
    if (!wine::found.Mapping || wine::found.Name != Name) return std::nullopt;
    return std::exchange(wine::found, {});
}

}  // namespace

namespace wine {

}  // namespace wine

using wine::FilePath;
using wine::ShownPath;

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Text is a message of the catalogue, marked where it is written.
TMappingFailure LastFailure(TMappingError Error, const char* Text, const std::string& Value) {
    return Fail(Error, static_cast<int>(GetLastError()), Text, Value);
}

OVERLAPPED At(std::uint64_t Offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(Offset);
    at.OffsetHigh = static_cast<DWORD>(Offset >> 32);
    return at;
}

// Whether the open file is the file FileName in /dev/shm itself, not what a
// link there leads to.
bool IsTheNamedFile(HANDLE File, const std::string& FileName) {
    const std::wstring resolved = wine::ResolvedPath(File);
    return !resolved.empty() && resolved == wine::ShmDirectory().Resolved + WideFromAnsi(FileName);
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

// Opens FileName with Access, only when it is the named file itself and,
// with Identity, the file of that identity.
TOwnedHandle OpenNamedFile(const std::string& FileName, DWORD Access, std::optional<LONGLONG> Identity = {}) {
    TOwnedHandle file = OwnedFile(
        CreateFileW(FilePath(FileName).c_str(), Access, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file || !IsTheNamedFile(file.Get(), FileName)) return {};
    if (Identity) {
        const auto now = IdentityOf(file.Get());
        if (!now || now->Index != *Identity) return {};
    }
    return file;
}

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
    const TOwnedHandle owned(token);
    struct {
        TOKEN_USER User;
        BYTE Room[SECURITY_MAX_SID_SIZE];
    } user{};
    DWORD length = 0;
    const bool got = GetTokenInformation(token, TokenUser, &user, sizeof user, &length) &&
                     CopySid(sizeof sids.User, sids.User, user.User.User.Sid);
    DWORD systemLength = sizeof sids.System;
    sids.Known = got && CreateWellKnownSid(WinLocalSystemSid, nullptr, sids.System, &systemLength);
    return sids;
}

const TKnownSids& KnownSids() {
    static const TKnownSids sids = LearnSids();
    return sids;
}

// Who may open the file: whether we own it, and whether an entry lets
// anybody but us (and SYSTEM, which Wine always names) in. One request with
// room enough: GetSecurityInfo asks Wine twice, for the size and then the
// descriptor.
TResult<void> LearnOwner(HANDLE File, const std::string& FileName, TFileFacts& Facts) {
    alignas(SECURITY_DESCRIPTOR) BYTE descriptor[4096];
    DWORD needed = 0;
    PSID owner = nullptr;
    PACL access = nullptr;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    if (!GetKernelObjectSecurity(File, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, descriptor,
                                 sizeof descriptor, &needed) ||
        !GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) ||
        !GetSecurityDescriptorDacl(descriptor, &present, &access, &defaulted))
        return LastFailure(TMappingError::SystemError, ToTranslate("cannot learn who owns %1"), ShownPath(FileName));
    if (!present) access = nullptr;
    const TKnownSids& sids = KnownSids();
    if (!sids.Known) return Fail(TMappingError::SystemError, 0, "cannot learn who we are");
    PSID us = const_cast<BYTE*>(sids.User);
    PSID system = const_cast<BYTE*>(sids.System);
    Facts.OwnedByUs = owner != nullptr && EqualSid(owner, us);
    Facts.OpenToOthers = access == nullptr;
    for (DWORD i = 0; access != nullptr && i < access->AceCount && !Facts.OpenToOthers; ++i) {
        void* entry = nullptr;
        if (!GetAce(access, i, &entry)) {
            Facts.OpenToOthers = true;
            break;
        }
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart;
        Facts.OpenToOthers = !EqualSid(sid, us) && !EqualSid(sid, system);
    }
    return {};
}

// The file's length; none when the system cannot tell.
std::optional<std::size_t> SizeOf(HANDLE File) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(File, &size)) return std::nullopt;
    return static_cast<std::size_t>(size.QuadPart);
}

// Writes zeros over the bytes from From to To.
TResult<void> WriteZeros(HANDLE File, std::size_t From, std::size_t To, const std::string& FileName) {
    static const char zeros[64 * 1024] = {};
    for (std::size_t done = From; done < To;) {
        OVERLAPPED at = At(done);
        DWORD written = 0;
        const auto piece = static_cast<DWORD>(std::min(To - done, sizeof zeros));
        if (!WriteFile(File, zeros, piece, &written, &at) || written == 0) {
            const DWORD code = GetLastError();
            if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL)
                return Fail(TMappingError::NoSpace, static_cast<int>(code), "cannot reserve %1 bytes in %2",
                            std::to_string(To), kShmDirectory);
            return Fail(TMappingError::SystemError, static_cast<int>(code), "cannot write %1", ShownPath(FileName));
        }
        done += written;
    }
    return {};
}

}  // namespace

TBlockFile::TBlockFile(std::unique_ptr<TInsides> Insides) : FInsides(std::move(Insides)) {}
TBlockFile::TBlockFile(TBlockFile&& Other) noexcept = default;
TBlockFile& TBlockFile::operator=(TBlockFile&& Other) noexcept = default;
TBlockFile::~TBlockFile() = default;

TResult<TBlockFile> TBlockFile::Open(const std::string& FileName, TFileAccess Access) {
    // Delete access with write access: a holder removes the name through
    // its own handle (RemoveName).
    const DWORD access = Access == TFileAccess::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE | DELETE;
    TOwnedHandle file = OwnedFile(
        CreateFileW(FilePath(FileName).c_str(), access, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    const std::string shown = ShownPath(FileName);
    if (!file) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return Fail(TMappingError::NotFound, 0, "no block %1", shown);
        // A folder cannot be opened as a file.
        const DWORD attributes = GetFileAttributesW(FilePath(FileName).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return Fail(TMappingError::NotOurs, 0, "%1 is not a regular file", shown);
        if (code == ERROR_ACCESS_DENIED) return Fail(TMappingError::NotOurs, 0, "cannot open %1: permission denied", shown);
        return Fail(TMappingError::SystemError, static_cast<int>(code), "cannot open %1", shown);
    }
    // A FIFO has no path of its own to Wine.
    if (GetFileType(file.Get()) != FILE_TYPE_DISK) return Fail(TMappingError::NotOurs, 0, "%1 is not a regular file", shown);
    if (!IsTheNamedFile(file.Get(), FileName)) return Fail(TMappingError::NotOurs, 0, "%1 is a symbolic link", shown);
    auto insides = std::make_unique<TInsides>();
    insides->File = std::move(file);
    insides->FileName = FileName;
    return TBlockFile(std::move(insides));
}

TResult<std::optional<TBlockFile>> TBlockFile::CreateNew(const std::string& FileName) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:SYD:P(A;;GRGW;;;SY)", SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return LastFailure(TMappingError::SystemError, ToTranslate("cannot create %1"), ShownPath(FileName));
    const TOwnedLocal freed(descriptor);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    for (int attempt = 0;; ++attempt) {
        TOwnedHandle file = OwnedFile(CreateFileW(FilePath(FileName).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll,
                                                  &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) {
            auto insides = std::make_unique<TInsides>();
            insides->File = std::move(file);
            insides->FileName = FileName;
            return std::optional<TBlockFile>(TBlockFile(std::move(insides)));
        }
        if (GetLastError() != ERROR_FILE_EXISTS)
            return LastFailure(TMappingError::SystemError, ToTranslate("cannot create %1"), ShownPath(FileName));
        // Taken by something Wine can neither see nor open: a link that leads
        // nowhere, unless a last holder removed its name just then, which a
        // second try shows. (Wine shows no attributes of a FIFO, but opens it.)
        if (GetFileAttributesW(FilePath(FileName).c_str()) != INVALID_FILE_ATTRIBUTES ||
            OwnedFile(CreateFileW(FilePath(FileName).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr)))
            return std::optional<TBlockFile>();
        if (attempt == 1) return Fail(TMappingError::NotOurs, 0, "%1 is a symbolic link", ShownPath(FileName));
    }
}

TResult<bool> TBlockFile::TryLock(std::int64_t Byte, TLockKind Kind, std::int64_t Count) {
    // Wine takes a lock without a status block (Windows itself would not).
    using TLockFile = LONG(WINAPI*)(HANDLE, HANDLE, void*, void*, TIoStatus*, LARGE_INTEGER*, LARGE_INTEGER*, ULONG*,
                                    BOOLEAN, BOOLEAN);
    using TStatusToError = ULONG(WINAPI*)(LONG);
    static const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    static const auto lockFile =
        reinterpret_cast<TLockFile>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtLockFile")));
    static const auto statusToError =
        reinterpret_cast<TStatusToError>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlNtStatusToDosError")));
    constexpr LONG kLockNotGranted = static_cast<LONG>(0xC0000055);
    constexpr LONG kFileLockConflict = static_cast<LONG>(0xC0000054);
    auto failed = [&](DWORD Code) {
        return Fail(TMappingError::SystemError, static_cast<int>(Code), "cannot lock %1", ShownPath(FInsides->FileName));
    };
    if (lockFile == nullptr || statusToError == nullptr) return failed(ERROR_CALL_NOT_IMPLEMENTED);
    LARGE_INTEGER at{};
    at.QuadPart = Byte;
    LARGE_INTEGER count{};
    count.QuadPart = Count;
    const LONG status =
        lockFile(FInsides->File.Get(), nullptr, nullptr, nullptr, nullptr, &at, &count, nullptr, TRUE, Kind == TLockKind::Exclusive);
    if (status == 0) return true;
    if (status == kLockNotGranted || status == kFileLockConflict) return false;
    return failed(statusToError(status));
}

void TBlockFile::Unlock(std::int64_t Byte, std::int64_t Count) noexcept {
    OVERLAPPED at = At(static_cast<std::uint64_t>(Byte));
    UnlockFileEx(FInsides->File.Get(), 0, static_cast<DWORD>(Count), 0, &at);
}

bool TBlockFile::SeesLocks() { return false; }

bool TBlockFile::ChangesPartOfALock() { return false; }

TResult<TLockSeen> TBlockFile::SeeLock(std::int64_t) { return TLockSeen::Exclusive; }

TResult<void> TBlockFile::MakeShared(std::int64_t Byte) {
    Unlock(Byte);
    TResult<bool> shared = TryLock(Byte, TLockKind::Shared);
    if (!shared) return shared.ReleaseError();
    if (!shared.Value()) return Fail(TMappingError::SystemError, 0, "cannot lock %1", ShownPath(FInsides->FileName));
    return {};
}

TResult<TFileFacts> TBlockFile::Facts() {
    const HANDLE file = FInsides->File.Get();
    TFileFacts facts;
    facts.Regular = GetFileType(file) == FILE_TYPE_DISK;
    KYOYU_TRY(LearnOwner(file, FInsides->FileName, facts));
    LARGE_INTEGER size{};
    const auto identity = IdentityOf(file);
    if (!GetFileSizeEx(file, &size) || !identity)
        return LastFailure(TMappingError::SystemError, kOnlyTheValue, ShownPath(FInsides->FileName));
    facts.Size = static_cast<std::size_t>(size.QuadPart);
    facts.Links = identity->Links;
    return facts;
}

std::optional<std::size_t> TBlockFile::SizeNow() noexcept { return SizeOf(FInsides->File.Get()); }

TResult<bool> TBlockFile::NameLeadsHere(const std::string& FileName) {
    const auto held = IdentityOf(FInsides->File.Get());
    return held && held->Links != 0 && OpenNamedFile(FileName, FILE_READ_ATTRIBUTES, held->Index);
}

TResult<void> TBlockFile::MakePrivate() { return {}; }

TResult<void> TBlockFile::ZeroInPlace(std::size_t Length) {
    const std::optional<std::size_t> size = SizeOf(FInsides->File.Get());
    if (!size) return LastFailure(TMappingError::SystemError, kOnlyTheValue, ShownPath(FInsides->FileName));
    return WriteZeros(FInsides->File.Get(), 0, std::min(Length, *size), FInsides->FileName);
}

TResult<void> TBlockFile::MakeLength(std::size_t Length, std::size_t ReservedFrom) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(Length);
    if (SetFileInformationByHandle(FInsides->File.Get(), FileEndOfFileInfo, &end, sizeof end))
        return Reserve(ReservedFrom, Length - ReservedFrom);
    const DWORD code = GetLastError();
    if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL || code == ERROR_FILE_TOO_LARGE)
        return Fail(TMappingError::NoSpace, static_cast<int>(code), "cannot reserve %1 bytes", std::to_string(Length));
    return Fail(TMappingError::SystemError, static_cast<int>(code), kOnlyTheValue, ShownPath(FInsides->FileName));
}

TResult<void> TBlockFile::Reserve(std::size_t Offset, std::size_t Count) {
    const std::optional<std::size_t> size = SizeOf(FInsides->File.Get());
    if (!size) return LastFailure(TMappingError::SystemError, kOnlyTheValue, ShownPath(FInsides->FileName));
    return WriteZeros(FInsides->File.Get(), Offset, std::min(Offset + Count, *size), FInsides->FileName);
}

TReadAt TBlockFile::Reader() {
    return [File = FInsides->File.Get()](std::size_t Offset, char* Into, std::size_t Count) {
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

TResult<char*> TBlockFile::Map(std::size_t Length) {
    const std::string shown = ShownPath(FInsides->FileName);
    // The mapping we published is of our file; one we found may not be.
    if (!FInsides->Mapping && !FInsides->PublishedOurs) {
        FInsides->Mapping = Owned(CreateFileMappingW(FInsides->File.Get(), nullptr, PAGE_READWRITE, 0, 0, nullptr));
        if (!FInsides->Mapping) return LastFailure(TMappingError::SystemError, ToTranslate("cannot map %1"), shown);
    }
    const HANDLE mapping = FInsides->PublishedOurs ? FInsides->Published.Get() : FInsides->Mapping.Get();
    void* data = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, Length);
    if (data == nullptr) return LastFailure(TMappingError::SystemError, ToTranslate("cannot map %1"), shown);
    return static_cast<char*>(data);
}

TResult<void> TBlockFile::Publish(const std::string& GivenName) {
    if (auto kept = TakeFoundPublication(GivenName)) {
        FInsides->Marker = std::move(kept->Marker);
        FInsides->Published = std::move(kept->Mapping);
        return {};
    }
    // Text says what could not be published.
    auto failed = [&](const char* Text, const std::string& Name) {
        const DWORD code = GetLastError();
        if (code == ERROR_INVALID_HANDLE || code == ERROR_ACCESS_DENIED)
            return TMappingFailure{TMappingError::NotOurs, static_cast<int>(code),
                                   TMessage(Text, Name).Noted(wine::kNameTakenNote)};
        return Fail(TMappingError::SystemError, static_cast<int>(code), Text, Name);
    };
    const std::string marker = wine::MarkerName(GivenName);
    FInsides->Marker = Owned(CreateEventA(nullptr, TRUE, FALSE, marker.c_str()));
    if (!FInsides->Marker) return failed(ToTranslate("cannot publish the marker %1"), marker);
    // Another holder's mapping of the name is given when it is there.
    FInsides->Published =
        Owned(CreateFileMappingW(FInsides->File.Get(), nullptr, PAGE_READWRITE, 0, 0, WideFromAnsi(GivenName).c_str()));
    if (!FInsides->Published) return failed(ToTranslate("cannot publish the block %1"), GivenName);
    // One we made maps our file: our views may come from it.
    FInsides->PublishedOurs = GetLastError() != ERROR_ALREADY_EXISTS;
    return {};
}

bool TBlockFile::NameOutlivesRemoval() { return true; }

namespace {

// ntdll's NtSetInformationFile, for a rename through a handle: kernel32's
// takes no path of the \\?\ form.
constexpr int kFileRenameInformation = 10;
using TSetInformationFile = LONG(WINAPI*)(HANDLE, TIoStatus*, void*, ULONG, int);

}  // namespace

bool TBlockFile::RenameTo(const std::string&, const std::string& Hidden) noexcept {
    // Through our own handle, with no second open: Wine renames the name it
    // opened the file by, the name itself (checked when it was opened),
    // never what a link there leads to.
    static const auto set = reinterpret_cast<TSetInformationFile>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtSetInformationFile")));
    if (set == nullptr) return false;
    // The NT form of "\\?\Z:\dev\shm\HIDDEN".
    const std::wstring target = L"\\??\\" + FilePath(Hidden).substr(4);
    struct {
        FILE_RENAME_INFO Info;
        WCHAR Room[1024];
    } rename{};
    if (target.size() >= sizeof rename.Room / sizeof(WCHAR)) return false;
    rename.Info.ReplaceIfExists = FALSE;
    rename.Info.RootDirectory = nullptr;
    rename.Info.FileNameLength = static_cast<DWORD>(target.size() * sizeof(WCHAR));
    std::copy(target.begin(), target.end(), rename.Info.FileName);
    TIoStatus status{};
    return set(FInsides->File.Get(), &status, &rename, sizeof rename, kFileRenameInformation) == 0;
}

TResult<void> TBlockFile::RemoveName(const std::string& FileName) {
    // Wine removes no file that one of its mappings holds: ours go first.
    FInsides->Published.Reset();
    FInsides->Mapping.Reset();
    // Through our own handle: Wine removes the name it opened the file by,
    // or renamed it to, which is FileName, with the file's last handle.
    FILE_DISPOSITION_INFO remove{TRUE};
    if (SetFileInformationByHandle(FInsides->File.Get(), FileDispositionInfo, &remove, sizeof remove)) return {};
    // A Windows program still maps the published block: the name can only
    // go with the file's last handle, and is removed by its path, just
    // after the caller checked that it leads here (see docs/block.md for
    // what remains).
    const TOwnedHandle removing = OwnedFile(CreateFileW(FilePath(FileName).c_str(), DELETE, kShareAll, nullptr,
                                                        OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!removing) return LastFailure(TMappingError::SystemError, "cannot remove %1", ShownPath(FileName));
    return {};
}

unsigned long TBlockFile::ProcessId() { return GetCurrentProcessId(); }

std::vector<std::string> TBlockFile::NamesStartingWith(const std::string& Prefix) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry{};
    const HANDLE search = FindFirstFileW((FilePath(Prefix) + L"*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        std::string name = AnsiFromWide(entry.cFileName);
        // Wine also matches a name by its short form.
        if (name.compare(0, Prefix.size(), Prefix) == 0) names.push_back(std::move(name));
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return names;
}

}  // namespace platform
