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
//   - what is under the name: Wine follows a symbolic link in every call
//     that names a file and shows no link to a file as one, finds a name by
//     any case, and opening a FIFO to learn what it is releases whoever
//     waits on it. So the name is looked at before anything opens it, by
//     Linux's own statx of /dev/shm/NAME without following a link, made as
//     the system call itself (Wine hands a Linux system call that a Windows
//     program makes to the kernel as it is). Only a regular file is opened,
//     and used only when the open gives that very file (its device and
//     inode, from statx of the descriptor Wine keeps for the handle);
//     otherwise the name changed between the look and the open, and is
//     looked at again. A name is renamed away and removed through our own
//     handle to the file; only while a Windows program still maps the block
//     is it removed by its path, just after the check that it leads to our
//     file (RemoveName);
//   - removing: Wine removes a deleted file's name only when the last Wine
//     handle to it closes (NameOutlivesRemoval), and renaming a name does
//     it at once;
//   - mode and owner: a file that Wine creates gets 0666 less the umask
//     unless a security descriptor says otherwise; Wine gives owner-only
//     bits to an allowed entry that names the descriptor's owner when the
//     owner is not in our token, so the descriptor below names SYSTEM for
//     both and the file gets 0600 (its real owner is our uid all the same).
//     The owner check takes Linux's own facts of the open file (statx of
//     its descriptor): uid, mode, links and length, as a Linux copy's fstat;
//   - zeroing and reserving write zeros (Wine punches no holes), so the
//     pages are reserved when it returns, and never past the file's end (a
//     file another program cut short stays short); a new file's length is
//     set without writing;
//   - publishing: the file as the named mappings "NAME" (which is
//     "Local\NAME" too) and "Global\NAME", so that a Windows program finds
//     it whichever it opens, each with the event "NAME/linux" or
//     "Global\NAME/linux" made first beside it, so that a copy that finds
//     the mapping can tell ours (the Linux block) from one a Windows program
//     made (a Windows-only block, KernelMapping_win.cpp). The event goes with
//     its holders; a mapping found without it is still ours when a view of
//     it is of the file /dev/shm/NAME itself (its holders were killed while a
//     Windows program kept the mapping), which the process's own memory map
//     tells: the path and inode behind the view's address. A holder that
//     made the session's mapping maps its views from it; one that found it
//     (another holder's, handed on from the route's check that found it, or
//     given by CreateFileMapping) maps from it only when it maps this very
//     file (the identity of the descriptor Wine keeps for the mapping), and
//     from its own unnamed mapping of the file otherwise, so its view is the
//     Linux block's even if the name was taken in between.

#include "LinuxSharing_wine.h"

#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "LinuxBlock.h"
#include "LinuxBlockSystem.h"
#include "NamedMappingSystem.h"
#include "OwnedHandle_win.h"
#include "WideText_win.h"

namespace platform {

namespace wine {

// The block's named mapping in one of the kernel's namespaces, and the
// marker beside it.
struct TPublication {
    TOwnedHandle Mapping;
    TOwnedHandle Marker;
};

// One in each of the kernel's namespaces, the session's first.
constexpr std::size_t kNamespaces = 2;
using TPublications = TPublication[kNamespaces];

}  // namespace wine

struct TFoundPublication {
    wine::TPublications Found;
};
void TForgetPublication::operator()(TFoundPublication* Found) const noexcept { delete Found; }

struct TBlockFile::TInsides {
    TOwnedHandle File;
    std::string FileName;
    // The unnamed mapping for our views, and what shows the block to
    // Windows programs; closed before the file.
    TOwnedHandle Mapping;
    wine::TPublications Published;
    // Whether the session's mapping maps our file: we made it, or found one
    // that does.
    bool PublishedOurs = false;
};

namespace wine {

const char* const kWindowsOnlyRemark = ToTranslate(
    "this block is one of Wine's own named objects, made first by a Windows program: Linux copies cannot see it");
const char* const kWindowsOnlyRefusal = ToTranslate(
    "a Windows program made it first, as one of Wine's own named objects, which Linux programs cannot see: "
    "close that program and start it through the bridge (-- PROGRAM)");
const char* const kNameTakenNote = ToTranslate("another kind of object, or another user's, has the name");

namespace {

// Wine's own export, in kernel32: the DOS path of a Unix path, allocated
// from the process heap; null when no drive reaches it.
using TDosFileName = WCHAR*(CDECL*)(const char*);

struct THeapFree {
    void operator()(WCHAR* Memory) const noexcept { HeapFree(GetProcessHeap(), 0, Memory); }
};

// Whether Wine runs on Linux, whose system calls the look at a name makes
// (wine_get_host_version gives the system's name).
using THostVersion = void(CDECL*)(const char**, const char**);

bool OnLinux(HMODULE Ntdll) {
    const auto hostVersion =
        reinterpret_cast<THostVersion>(reinterpret_cast<void*>(GetProcAddress(Ntdll, "wine_get_host_version")));
    const char* system = nullptr;
    const char* release = nullptr;
    if (hostVersion != nullptr) hostVersion(&system, &release);
    return system != nullptr && std::strcmp(system, "Linux") == 0;
}

// The DOS path Wine gives a Unix path (wine_get_dos_file_name); empty when
// no drive reaches it.
std::wstring DosPathOf(const char* UnixPath) {
    static const auto dosFileName = reinterpret_cast<TDosFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    if (dosFileName == nullptr) return {};
    const TOwned<WCHAR*, THeapFree> dos(dosFileName(UnixPath));
    return dos.Get() == nullptr ? std::wstring() : std::wstring(dos.Get());
}

// Where /dev/shm's files are: "\\?\Z:\dev\shm\", or whichever drive Wine
// maps to "/"; empty when there is none to share.
std::wstring FindShmDirectory() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr || !OnLinux(ntdll)) return {};
    char share[2];
    if (GetEnvironmentVariableA("KYOYU_WINE_SHARE", share, sizeof share) == 1 && share[0] == '0') return {};
    const std::wstring directory = DosPathOf(kShmDirectory);
    if (directory.empty()) return {};
    const DWORD attributes = GetFileAttributesW(directory.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return {};
    // The \\?\ form takes names past MAX_PATH, as the longest block's is.
    return L"\\\\?\\" + directory + L"\\";
}

const std::wstring& ShmDirectory() {
    static const std::wstring directory = FindShmDirectory();
    return directory;
}

std::wstring FilePath(const std::string& FileName) { return ShmDirectory() + WideFromAnsi(FileName); }

std::string MarkerName(const std::string& Name) { return Name + kMarkerSuffix; }

// The block's mapping in namespace N: the session's under the bare name
// (which "Local\NAME" is too), the global one under "Global\NAME". Empty
// where that name and its marker's are past what the ANSI calls take
// (MAX_PATH - 1 bytes): no Windows program can open it by that name either.
std::string PublishedName(const std::string& FileName, std::size_t N) {
    std::string name = N == 0 ? FileName : std::string(linux_block::kGlobalPrefix) + FileName;
    if (MarkerName(name).size() > MAX_PATH - 1) return {};
    return name;
}

// Linux's struct statx.
struct TLinuxStatx {
    std::uint32_t Mask;
    std::uint32_t BlockSize;
    std::uint64_t Attributes;
    std::uint32_t Links;
    std::uint32_t User;
    std::uint32_t Group;
    std::uint16_t Mode;
    std::uint16_t Spare0;
    std::uint64_t Inode;
    std::uint64_t Size;
    std::uint64_t Blocks;
    std::uint64_t AttributesMask;
    std::uint64_t Times[8];
    std::uint32_t DeviceNumbers[2];
    std::uint32_t DeviceMajor;
    std::uint32_t DeviceMinor;
    std::uint64_t Spare[14];
};
static_assert(sizeof(TLinuxStatx) == 256);
constexpr std::uint32_t kLinuxTypeBits = 0170000;
constexpr std::uint32_t kLinuxLink = 0120000;
constexpr std::uint32_t kLinuxRegular = 0100000;
constexpr std::intptr_t kLinuxNoEntry = 2;
constexpr std::intptr_t kLinuxNoAccess = 13;
constexpr std::intptr_t kLinuxCurrentDirectory = -100;
constexpr std::intptr_t kLinuxNoFollow = 0x100;
constexpr std::intptr_t kLinuxEmptyPath = 0x1000;
constexpr std::intptr_t kLinuxNoAutomount = 0x800;
constexpr std::intptr_t kLinuxBasicStats = 0x7ff;

// Linux's numbers for the calls made.
struct TLinuxCalls {
    std::intptr_t Close;
    std::intptr_t EffectiveUser;
    std::intptr_t Statx;
    std::intptr_t ProcessId;
};
#if defined(__x86_64__)
constexpr TLinuxCalls kLinuxCalls{3, 107, 332, 39};
#elif defined(__i386__)
constexpr TLinuxCalls kLinuxCalls{6, 201, 383, 20};
#else
#error "the look at a name knows Linux's system calls on x86 only"
#endif

// A Linux system call: its result, or minus Linux's errno.
std::intptr_t LinuxCall(std::intptr_t Number, std::intptr_t A = 0, std::intptr_t B = 0, std::intptr_t C = 0,
                        std::intptr_t D = 0, std::intptr_t E = 0) {
    std::intptr_t result;
#if defined(__x86_64__)
    register std::intptr_t d asm("r10") = D;
    register std::intptr_t e asm("r8") = E;
    asm volatile("syscall" : "=a"(result) : "0"(Number), "D"(A), "S"(B), "d"(C), "r"(d), "r"(e) : "rcx", "r11", "memory");
#else
    // ebx holds the PIC base: the first argument goes in around the call,
    // read with the fifth through edi.
    std::intptr_t outer[2] = {A, E};
    std::intptr_t* through = outer;
    asm volatile("push %%ebx\n\tmovl (%%edi), %%ebx\n\tmovl 4(%%edi), %%edi\n\tint $0x80\n\tpop %%ebx"
                 : "=a"(result), "+D"(through)
                 : "0"(Number), "c"(B), "d"(C), "S"(D)
                 : "memory");
#endif
    return result;
}

// statx of Path (relative to Directory), with Flags: 0, or Linux's errno.
std::intptr_t LinuxStatx(std::intptr_t Directory, const char* Path, std::intptr_t Flags, TLinuxStatx& Into) {
    const std::intptr_t result = LinuxCall(kLinuxCalls.Statx, Directory, reinterpret_cast<std::intptr_t>(Path),
                                           Flags | kLinuxNoAutomount, kLinuxBasicStats, reinterpret_cast<std::intptr_t>(&Into));
    return result < 0 && result > -4096 ? -result : 0;
}

// What tells one file from every other: its device and inode.
struct TFileIdentity {
    std::uint32_t Major = 0;
    std::uint32_t Minor = 0;
    std::uint64_t Inode = 0;
    bool operator==(const TFileIdentity&) const = default;
};

TFileIdentity IdentityIn(const TLinuxStatx& Status) { return {Status.DeviceMajor, Status.DeviceMinor, Status.Inode}; }

// ntdll's wine_server_handle_to_fd: a Linux descriptor of its own for the
// open file, which Wine keeps with the handle (no request once it has).
using THandleToDescriptor = LONG(CDECL*)(HANDLE, unsigned int, int*, unsigned int*);

// Linux's statx of the open file; none when Wine gives no descriptor.
std::optional<TLinuxStatx> StatusOf(HANDLE File) {
    static const auto toDescriptor = reinterpret_cast<THandleToDescriptor>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_server_handle_to_fd")));
    int descriptor = -1;
    unsigned int options = 0;
    if (toDescriptor == nullptr || toDescriptor(File, 0, &descriptor, &options) != 0) return std::nullopt;
    TLinuxStatx status{};
    const std::intptr_t error = LinuxStatx(descriptor, "", kLinuxEmptyPath, status);
    LinuxCall(kLinuxCalls.Close, descriptor);
    if (error != 0) return std::nullopt;
    return status;
}

// What the name itself is (see the top): the identity of the regular file
// under it, or why it is none, in the words of a Linux copy's open.
TResult<TFileIdentity> LookAtName(const std::string& FileName) {
    const std::string shown = ShownPath(FileName);
    const std::string path = std::string(kShmDirectory) + "/" + Utf8FromWide(WideFromAnsi(FileName));
    TLinuxStatx status{};
    switch (LinuxStatx(kLinuxCurrentDirectory, path.c_str(), kLinuxNoFollow, status)) {
        case 0: break;
        case kLinuxNoEntry: return NoBlockAt(FileName);
        case kLinuxNoAccess: return Fail(TMappingError::NotOurs, 0, "cannot open %1: permission denied", shown);
        default: return Fail(TMappingError::SystemError, 0, "cannot open %1", shown);
    }
    if ((status.Mode & kLinuxTypeBits) == kLinuxLink) return Fail(TMappingError::NotOurs, 0, "%1 is a symbolic link", shown);
    if ((status.Mode & kLinuxTypeBits) != kLinuxRegular) return NotARegularFile(FileName);
    return IdentityIn(status);
}

// The whole of a file that tells no length (a file of /proc), as text.
std::optional<std::string> ReadWhole(const std::string& UnixPath) {
    const std::wstring path = DosPathOf(UnixPath.c_str());
    if (path.empty()) return std::nullopt;
    const TOwnedHandle file = OwnedFile(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::nullopt;
    std::string text;
    char piece[64 * 1024];
    DWORD got = 0;
    while (ReadFile(file.Get(), piece, sizeof piece, &got, nullptr) && got > 0) text.append(piece, got);
    return text;
}

// Whether the mapping, found under the block's name without its marker, is
// a mapping of the file /dev/shm/FileName itself, as a holder publishes it:
// the path and the inode behind a view of it in our memory map. Wine opens
// every file in the wineserver, so /proc/self would be the wineserver's:
// our own process is named by its number, which Linux itself gives.
bool MapsTheLinuxFile(HANDLE Mapping, const std::string& FileName) {
    const TResult<TFileIdentity> named = LookAtName(FileName);
    if (!named) return false;
    struct TUnmap {
        void operator()(void* View) const noexcept { UnmapViewOfFile(View); }
    };
    // The handle was opened for writing, which is what a view asks here: it
    // is only looked up, never read or written.
    const TOwned<void*, TUnmap> view(MapViewOfFile(Mapping, FILE_MAP_WRITE, 0, 0, 1));
    if (view.Get() == nullptr) return false;
    const std::optional<std::string> map = ReadWhole("/proc/" + std::to_string(LinuxCall(kLinuxCalls.ProcessId)) + "/maps");
    if (!map) return false;
    // "START-END PERMISSIONS OFFSET DEVICE INODE PATH", one line a region.
    const auto start = reinterpret_cast<std::uintptr_t>(view.Get());
    for (std::size_t at = 0; at < map->size();) {
        const std::size_t end = std::min(map->find('\n', at), map->size());
        const std::string line = map->substr(at, end - at);
        at = end + 1;
        char* after = nullptr;
        if (std::strtoull(line.c_str(), &after, 16) != start || *after != '-') continue;
        std::size_t field = 0;
        for (int skipped = 0; skipped < 4; ++skipped) field = line.find_first_not_of(' ', line.find(' ', field));
        if (field == std::string::npos) return false;
        const unsigned long long viewed = std::strtoull(line.c_str() + field, &after, 10);
        const std::size_t path = line.find_first_not_of(' ', static_cast<std::size_t>(after - line.c_str()));
        return viewed == named.Value().Inode && path != std::string::npos && line.substr(path) == ShownPath(FileName);
    }
    return false;
}

}  // namespace

bool SharesWithLinux() { return !ShmDirectory().empty(); }

bool WindowsOnlyBlock(const std::string& FileName, TFound& Found) {
    auto seen = TFound(new TFoundPublication);
    for (std::size_t n = 0; n < kNamespaces; ++n) {
        const std::string name = PublishedName(FileName, n);
        if (name.empty()) continue;
        TOwnedHandle mapping = Owned(OpenFileMappingA(FILE_MAP_WRITE, FALSE, name.c_str()));
        if (!mapping && GetLastError() != ERROR_ACCESS_DENIED) continue;
        TOwnedHandle marker = Owned(OpenEventA(SYNCHRONIZE, FALSE, MarkerName(name).c_str()));
        if (!marker && !(mapping && MapsTheLinuxFile(mapping.Get(), FileName))) return true;
        // A holder's publication: ours too if we join it, which saves making
        // it again (another user's mapping, which we may not open, never is).
        if (mapping) seen->Found[n] = {std::move(mapping), std::move(marker)};
    }
    Found = std::move(seen);
    return false;
}

}  // namespace wine

using wine::FilePath;
using wine::IdentityIn;
using wine::kLinuxCalls;
using wine::kLinuxRegular;
using wine::kLinuxTypeBits;
using wine::LinuxCall;
using wine::LookAtName;
using wine::StatusOf;
using wine::TFileIdentity;
using wine::TLinuxStatx;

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

// An I/O status block of ntdll's calls.
struct TIoStatus {
    union {
        LONG Status;
        void* Pointer;
    };
    ULONG_PTR Information;
};
// The file's length; none when the system cannot tell.
std::optional<std::size_t> SizeOf(HANDLE File) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(File, &size)) return std::nullopt;
    return static_cast<std::size_t>(size.QuadPart);
}

// Why an open or a create gave up after the bound, each try meeting
// another process's step on the name.
TMappingFailure KeptChanging(const std::string& FileName) {
    return Fail(TMappingError::SystemError, 0, "%1 kept changing while it was opened", ShownPath(FileName));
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

void TBlockFile::TClose::operator()(TInsides* Insides) const noexcept { delete Insides; }

TResult<TBlockFile> TBlockFile::Open(const std::string& FileName, TFileAccess Access) {
    // Delete access with write access: a holder removes the name through
    // its own handle (RemoveName).
    const DWORD access = Access == TFileAccess::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE | DELETE;
    const std::string shown = ShownPath(FileName);
    // Each round is another process's step on the name (a remove, a
    // rename, a new file): bounded all the same, with a pause between.
    TDeadline deadline;
    TPauses pauses;
    for (bool first = true;; first = false) {
        if (!first) pauses.Pause();
        const TFileIdentity looked = KYOYU_TRY(LookAtName(FileName));
        TOwnedHandle file = OwnedFile(CreateFileW(FilePath(FileName).c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            const DWORD code = GetLastError();
            if (code == ERROR_ACCESS_DENIED)
                return Fail(TMappingError::NotOurs, 0, "cannot open %1: permission denied", shown);
            if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND)
                return Fail(TMappingError::SystemError, static_cast<int>(code), "cannot open %1", shown);
        } else if (const std::optional<TLinuxStatx> opened = StatusOf(file.Get()); opened && IdentityIn(*opened) == looked) {
            auto insides = std::make_unique<TInsides>();
            insides->File = std::move(file);
            insides->FileName = FileName;
            return TBlockFile(std::move(insides));
        }
        if (deadline.Passed()) return KeptChanging(FileName);
    }
}

TResult<std::optional<TBlockFile>> TBlockFile::CreateNew(const std::string& FileName) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:SYD:P(A;;GRGW;;;SY)", SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return LastFailure(TMappingError::SystemError, ToTranslate("cannot create %1"), ShownPath(FileName));
    const TOwnedLocal freed(descriptor);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    TDeadline deadline;
    TPauses pauses;
    for (bool first = true;; first = false) {
        if (!first) pauses.Pause();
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
        // Taken, by the name itself (Open says by what), or by a name that
        // Wine finds for it in another case, unless it went just then.
        if (const TResult<TFileIdentity> looked = LookAtName(FileName);
            looked || looked.Error().Error != TMappingError::NotFound)
            return std::optional<TBlockFile>();
        WIN32_FIND_DATAW entry{};
        const HANDLE search = FindFirstFileW(FilePath(FileName).c_str(), &entry);
        if (search != INVALID_HANDLE_VALUE) {
            FindClose(search);
            return Fail(TMappingError::NotOurs, 0, "a block %1 exists; Windows copies cannot tell names apart by case",
                        AnsiFromWide(entry.cFileName));
        }
        if (deadline.Passed()) return KeptChanging(FileName);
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
    // Linux's own facts of the file, as a Linux copy's fstat gives them.
    static const auto us = static_cast<std::uint32_t>(LinuxCall(kLinuxCalls.EffectiveUser));
    const std::optional<TLinuxStatx> status = StatusOf(FInsides->File.Get());
    if (!status) return LastFailure(TMappingError::SystemError, kOnlyTheValue, ShownPath(FInsides->FileName));
    TFileFacts facts;
    facts.Regular = (status->Mode & kLinuxTypeBits) == kLinuxRegular;
    facts.OwnedByUs = status->User == us;
    facts.OpenToOthers = (status->Mode & 077) != 0;
    facts.Size = static_cast<std::size_t>(status->Size);
    facts.Links = status->Links;
    return facts;
}

std::optional<std::size_t> TBlockFile::SizeNow() noexcept { return SizeOf(FInsides->File.Get()); }

TResult<bool> TBlockFile::NameLeadsHere(const std::string& FileName) {
    const std::optional<TLinuxStatx> held = StatusOf(FInsides->File.Get());
    if (!held) return LastFailure(TMappingError::SystemError, kOnlyTheValue, ShownPath(FInsides->FileName));
    if (held->Links == 0) return false;
    // The look opens nothing. Nothing under the name, or something that is
    // no file of ours (a link, a folder), does not lead here; a look that
    // failed says so.
    TResult<TFileIdentity> named = LookAtName(FileName);
    if (!named) {
        if (named.Error().Error == TMappingError::NotFound || named.Error().Error == TMappingError::NotOurs) return false;
        return named.ReleaseError();
    }
    return named.Value() == IdentityIn(*held);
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
    // The mapping we published is of our file; one we found may be an
    // older file's, and is used when Wine gives our file's identity for it.
    if (!FInsides->PublishedOurs && FInsides->Published[0].Mapping) {
        const std::optional<TLinuxStatx> ours = StatusOf(FInsides->File.Get());
        const std::optional<TLinuxStatx> published = StatusOf(FInsides->Published[0].Mapping.Get());
        FInsides->PublishedOurs = ours && published && IdentityIn(*ours) == IdentityIn(*published);
    }
    if (!FInsides->Mapping && !FInsides->PublishedOurs) {
        FInsides->Mapping = Owned(CreateFileMappingW(FInsides->File.Get(), nullptr, PAGE_READWRITE, 0, 0, nullptr));
        if (!FInsides->Mapping) return LastFailure(TMappingError::SystemError, ToTranslate("cannot map %1"), shown);
    }
    const HANDLE mapping = FInsides->PublishedOurs ? FInsides->Published[0].Mapping.Get() : FInsides->Mapping.Get();
    void* data = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, Length);
    if (data == nullptr) return LastFailure(TMappingError::SystemError, ToTranslate("cannot map %1"), shown);
    return static_cast<char*>(data);
}

TResult<void> TBlockFile::Publish(const std::string& FileName, TFound& Found) {
    const TFound kept = std::move(Found);
    // Text says what could not be published.
    auto failed = [&](const char* Text, const std::string& Name) {
        const DWORD code = GetLastError();
        if (code == ERROR_INVALID_HANDLE || code == ERROR_ACCESS_DENIED)
            return TMappingFailure{TMappingError::NotOurs, static_cast<int>(code),
                                   TMessage(Text, Name).Noted(wine::kNameTakenNote)};
        return Fail(TMappingError::SystemError, static_cast<int>(code), Text, Name);
    };
    for (std::size_t n = 0; n < wine::kNamespaces; ++n) {
        wine::TPublication& published = FInsides->Published[n];
        if (kept) published = std::move(kept->Found[n]);
        const std::string name = wine::PublishedName(FileName, n);
        if (name.empty()) continue;
        const std::string marker = wine::MarkerName(name);
        // A mapping whose holders were all killed has lost its marker.
        if (!published.Marker) published.Marker = Owned(CreateEventA(nullptr, TRUE, FALSE, marker.c_str()));
        if (!published.Marker) return failed(ToTranslate("cannot publish the marker %1"), marker);
        if (published.Mapping) continue;
        // Another holder's mapping of the name is given when it is there.
        published.Mapping =
            Owned(CreateFileMappingW(FInsides->File.Get(), nullptr, PAGE_READWRITE, 0, 0, WideFromAnsi(name).c_str()));
        if (!published.Mapping) return failed(ToTranslate("cannot publish the block %1"), name);
        // One we made maps our file: our views may come from it.
        if (n == 0) FInsides->PublishedOurs = GetLastError() != ERROR_ALREADY_EXISTS;
    }
    return {};
}

bool TBlockFile::NameOutlivesRemoval() { return true; }

namespace {

// ntdll's NtSetInformationFile, for a rename through a handle: kernel32's
// takes no path of the \\?\ form.
constexpr int kFileRenameInformation = 10;
using TSetInformationFile = LONG(WINAPI*)(HANDLE, TIoStatus*, void*, ULONG, int);

}  // namespace

bool TBlockFile::RenameTo(const std::string& Hidden) noexcept {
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
    for (wine::TPublication& published : FInsides->Published) published.Mapping.Reset();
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

std::size_t TBlockFile::FileNameBytes(std::string_view FileName) { return Utf8FromWide(WideFromAnsi(FileName)).size(); }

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
