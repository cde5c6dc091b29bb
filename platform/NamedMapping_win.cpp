// Named mappings on the Windows kernel: the block "NAME" is the file mapping
// "NAME" in the session's namespace, backed by the paging file. The kernel
// discards it with its last handle and view, also when holders are killed,
// so there are no stale blocks and no lock files.
//
// Beside each block lives the named mutex "NAME/text". It is the text lock
// and also the gate that orders attaches and detaches: a '/' is refused in
// block names (as on POSIX), so no block's mapping can take the name of
// another block's mutex. A mutex whose owner died is handed on as
// WAIT_ABANDONED and taken as usual. Every wait is bounded; a wait that runs
// out acts as a failed call (no handle, no text lock, or no update of an
// unaligned counter).
//
// The counter is updated with an atomic add when it is 4-aligned (any Size
// that is a multiple of 4; see AddToCounter), and with plain steps under the
// gate otherwise. The gate is taken for every attach and detach all the
// same: an opener cannot learn the length (below), so not whether the
// counter is aligned.
//
// Length rule: the kernel gives a mapping in whole pages, and neither Windows
// nor Wine tells an opener the length it was created with (Wine's
// NtQuerySection gives 4096 for 1028 bytes). A view is therefore mapped when
// the pages the kernel gives hold our Length. A block created shorter by
// another program, within the same pages, is mapped too; one created longer
// (a holder with a larger --size) is mapped as well, and our counter then
// lies inside its text area. The creator's own Size decides its layout.
//
// Under Wine on Linux, a copy holds the Linux block instead, unless a
// Windows program made a mapping of the name first (NamedMapping_wine.cpp);
// each call below hands such a block on to that file.

#include "NamedMapping.h"
#include "NamedMappingSystem.h"
#include "NamedMapping_wine.h"
#include "OwnedHandle_win.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform {
namespace {

constexpr const char* kTextMutexSuffix = "/text";
// The ANSI calls take names of at most MAX_PATH - 1 bytes, the mutex's and
// the Wine marker's too.
constexpr std::size_t kMaxNameBytes = MAX_PATH - 1 - std::char_traits<char>::length(wine::kMarkerSuffix);

std::string TextMutexName(const std::string& Name) { return Name + kTextMutexSuffix; }

// What a failed kernel call's code means for a holder.
TMappingError ErrorFor(DWORD Code) {
    switch (Code) {
        case ERROR_FILE_NOT_FOUND: return TMappingError::NotFound;
        // Another kind of object has the name, or another user's does.
        case ERROR_INVALID_HANDLE:
        case ERROR_ACCESS_DENIED: return TMappingError::NotOurs;
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_NAME:
        case ERROR_FILENAME_EXCED_RANGE: return TMappingError::BadName;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
        case ERROR_COMMITMENT_LIMIT:
        case ERROR_DISK_FULL: return TMappingError::NoSpace;
        default: return TMappingError::SystemError;
    }
}

// The failure of the kernel call that was to Do something ("open the block
// NAME").
TMappingFailure LastFailure(const std::string& Do) {
    const DWORD code = GetLastError();
    const TMappingError error = ErrorFor(code);
    std::string detail = "cannot " + Do;
    // The kernel's words for these ("The handle is invalid.") do not say so.
    if (error == TMappingError::NotOurs) detail += ": another kind of object, or another user's, has the name";
    return {error, static_cast<int>(code), std::move(detail)};
}

TMappingFailure TimedOut(const std::string& Name) {
    return {TMappingError::TimedOut, 0,
            "another process kept the mutex " + TextMutexName(Name) + " for over a second (is it stopped?)"};
}

// Waits, boundedly (or, not Patient, only tries), for a mutex; an abandoned
// one is ours as well.
TMappingError Take(HANDLE Mutex, bool Patient = true) {
    switch (WaitForSingleObject(Mutex, Patient ? static_cast<DWORD>(kWaitBound.count()) : 0)) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED: return TMappingError::None;
        case WAIT_TIMEOUT: return TMappingError::TimedOut;
        default: return TMappingError::SystemError;
    }
}

// The pages the kernel gives a view from its start, in bytes.
std::size_t PagesOf(const void* Data) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(Data, &info, sizeof info) != sizeof info) return 0;
    return info.RegionSize;
}

}  // namespace

// A backslash is left to the kernel: "Global\NAME" and "Local\NAME" choose a
// namespace, and the mutex follows the block into it.
TMappingFailure CheckMappingName(std::string_view Name) {
    auto bad = [](std::string Why) { return TMappingFailure{TMappingError::BadName, 0, std::move(Why)}; };
    if (Name.empty()) return bad("the name is empty");
    if (Name.find('/') != std::string_view::npos) return bad("the name contains '/'");
    if (Name.find('\0') != std::string_view::npos) return bad("the name contains a NUL byte");
    if (Name.size() > kMaxNameBytes) return bad("the name is longer than " + std::to_string(kMaxNameBytes) + " bytes");
    return {};
}

// --- TTextLock ----------------------------------------------------------

void TTextLock::TUnlock::operator()(TLocked Locked) const noexcept {
    if (Locked.OnFile)
        wine::UnlockText(Locked.Native);
    else
        ReleaseMutex(AsHandle(Locked.Native));
}

// --- TMappingHandle -----------------------------------------------------

// Always the mutex: an opener cannot learn the length, so not whether the
// counter is aligned.
bool TMappingHandle::LockGate() {
    if (!*this) return false;
    THolding& holding = FHolding.Get();
    if (holding.File != 0) return wine::LockGate(*this);
    if (holding.GateHeld) return true;
    const TMappingError taken = Take(AsHandle(holding.TextMutex), Patient());
    Waited(taken == TMappingError::TimedOut);
    holding.GateHeld = taken == TMappingError::None;
    return holding.GateHeld;
}

void TMappingHandle::ReleaseGate() noexcept {
    if (!*this) return;
    THolding& holding = FHolding.Get();
    if (holding.File != 0) return wine::ReleaseGate(*this);
    if (holding.GateHeld) {
        ReleaseMutex(AsHandle(holding.TextMutex));
        holding.GateHeld = false;
    }
}

// One mutex for reads and writes alike: a reader waits for a writer, and two
// readers for each other, which costs nothing at this size.
TTextLock TMappingHandle::LockText(TLockKind Kind) {
    if (!*this) return {};
    if (FHolding.Get().File != 0) return wine::LockText(*this, Kind);
    const std::intptr_t mutex = FHolding.Get().TextMutex;
    const TMappingError taken = Take(AsHandle(mutex), Patient());
    Waited(taken == TMappingError::TimedOut);
    if (taken == TMappingError::TimedOut) return TTextLock(TimedOut(FHolding.Get().Path));
    if (taken != TMappingError::None) return TTextLock(LastFailure("take the mutex " + TextMutexName(FHolding.Get().Path)));
    return TTextLock(TTextLock::TLocked{mutex, false});
}

void TMappingHandle::TLeave::operator()(const THolding& Holding) const noexcept {
    if (Holding.File != 0) return wine::Leave(Holding);
    // A mutex stays owned by this thread after its handle is closed: hand the
    // gate on first.
    if (Holding.GateHeld) ReleaseMutex(AsHandle(Holding.TextMutex));
    CloseHandle(AsHandle(Holding.TextMutex));
    // The kernel discards the mapping when this was its last handle and view.
    CloseHandle(AsHandle(Holding.Native));
}

// --- Opening and creating -----------------------------------------------

namespace {

// Opens or makes the block's mutex: without it the block is of no use to us.
TOwnedHandle OpenTextMutex(const std::string& Name, TMappingFailure& Reason) {
    const std::string mutexName = TextMutexName(Name);
    TOwnedHandle mutex = Owned(CreateMutexA(nullptr, FALSE, mutexName.c_str()));
    if (!mutex) Reason = LastFailure("make the mutex " + mutexName);
    return mutex;
}

// Under Wine: whether this block is the Linux one, or else what a copy that
// joins a Windows-only one says.
bool OnLinux(const std::string& Name, std::string& Remark) {
    if (!wine::SharesWithLinux()) return false;
    if (!wine::WindowsOnlyBlock(Name)) return true;
    Remark = wine::kWindowsOnlyRemark;
    return false;
}

TMappingHandle WithRemark(TMappingHandle Handle, std::string Remark) {
    if (Handle) TMappingAccess::Holding(Handle).Remark = std::move(Remark);
    return Handle;
}

TMappingHandle OpenKernelMapping(const std::string& Name) {
    TMappingFailure failure;
    TOwnedHandle mapping = Owned(OpenFileMappingA(FILE_MAP_WRITE, FALSE, Name.c_str()));
    if (!mapping) return TMappingHandle(LastFailure("open the block " + Name));
    TOwnedHandle mutex = OpenTextMutex(Name, failure);
    if (!mutex) return TMappingHandle(std::move(failure));
    return TMappingAccess::Held(
        {.Native = AsNative(mapping.Release()), .Path = Name, .TextMutex = AsNative(mutex.Release())}, TimedOut(Name));
}

TMappingHandle CreateKernelMapping(const std::string& Name, std::size_t Length) {
    TMappingFailure failure;
    // Gives the live mapping instead when another process made it by now.
    TOwnedHandle mapping = Owned(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                    static_cast<DWORD>(Length), Name.c_str()));
    if (!mapping) return TMappingHandle(LastFailure("create the block " + Name));
    // An opener cannot learn the length (see the length rule); the maker knows it.
    const std::size_t length = GetLastError() != ERROR_ALREADY_EXISTS ? Length : 0;
    TOwnedHandle mutex = OpenTextMutex(Name, failure);
    if (!mutex) return TMappingHandle(std::move(failure));
    return TMappingAccess::Held(
        {.Native = AsNative(mapping.Release()), .Path = Name, .TextMutex = AsNative(mutex.Release()), .Length = length},
        TimedOut(Name));
}

}  // namespace

TMappingHandle OpenMapping(std::string_view Name) {
    if (TMappingFailure failure = CheckMappingName(Name); failure.Error != TMappingError::None)
        return TMappingHandle(std::move(failure));
    const std::string name(Name);
    std::string remark;
    if (OnLinux(name, remark)) return wine::OpenLinuxBlock(name);
    return WithRemark(OpenKernelMapping(name), std::move(remark));
}

TMappingHandle CreateMapping(std::string_view Name, std::size_t Length) {
    if (TMappingFailure failure = CheckMappingName(Name); failure.Error != TMappingError::None)
        return TMappingHandle(std::move(failure));
    if (Length == 0 || Length > MAXDWORD) return TMappingHandle(TMappingFailure{TMappingError::BadLength, 0, {}});
    const std::string name(Name);
    std::string remark;
    if (OnLinux(name, remark)) return wine::CreateLinuxBlock(name, Length);
    return WithRemark(CreateKernelMapping(name, Length), std::move(remark));
}

// The kernel discards a mapping with its last handle, so whatever length it
// has, one that can be opened is live.
TMappingFailure DiscardStaleMapping(std::string_view Name, std::size_t Length) {
    if (TMappingFailure failure = CheckMappingName(Name); failure.Error != TMappingError::None) return failure;
    const std::string name(Name);
    std::string remark;
    if (OnLinux(name, remark)) return wine::DiscardStaleLinuxBlock(name, Length);
    const std::string inUse = "a live holder has " + name;
    if (Owned(OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str()))) return {TMappingError::InUse, 0, inUse};
    const DWORD code = GetLastError();
    // A mapping we may not read is live all the same.
    if (code == ERROR_ACCESS_DENIED) return {TMappingError::InUse, static_cast<int>(code), inUse};
    if (code == ERROR_FILE_NOT_FOUND) return {TMappingError::NotFound, 0, "no block " + name};
    return LastFailure("open the block " + name);
}

namespace {

struct TUnmapData {
    void operator()(const void* Data) const noexcept { UnmapViewOfFile(Data); }
};

// Reads of the first Length bytes of a view.
TReadAt CopyFrom(const void* Data, std::size_t Length) {
    return [Data, Length](std::size_t Offset, char* Into, std::size_t Count) {
        if (Offset > Length || Count > Length - Offset) return false;
        std::memcpy(Into, static_cast<const char*>(Data) + Offset, Count);
        return true;
    };
}

}  // namespace

TMappingFailure LookAtAnyMapping(std::string_view Name, std::size_t Length,
                                 const std::function<bool(std::size_t Length, const TReadAt&)>& Look) {
    if (TMappingFailure failure = CheckMappingName(Name); failure.Error != TMappingError::None) return failure;
    const std::string name(Name);
    // Under Wine, the Linux block, or a file of another program's in /dev/shm.
    if (std::string remark; OnLinux(name, remark)) return wine::LookAtLinuxFile(name, Look);
    const TOwnedHandle mapping = Owned(OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str()));
    if (!mapping) return LastFailure("open the block " + name);
    const void* data = MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0);
    if (data == nullptr) return LastFailure("map the block " + name);
    const TOwned<const void*, TUnmapData> view(data);
    const std::size_t length = std::min(Length, PagesOf(data));
    const TReadAt readAt = CopyFrom(data, length);
    const TMappingFailure changed = {TMappingError::NotFound, 0, "the block " + name + " changed while it was read"};
    // Another program's block has no mutex, and is read unguarded.
    const TOwnedHandle mutex = Owned(OpenMutexA(SYNCHRONIZE, FALSE, TextMutexName(name).c_str()));
    if (mutex && Take(mutex.Get()) != TMappingError::None) return TimedOut(name);
    const bool looked = Look(length, readAt);
    if (mutex) ReleaseMutex(mutex.Get());
    return looked ? TMappingFailure{} : changed;
}

// Any mapping of the name is live: the kernel discards one with its last
// handle. What a live block must give beyond that is Length bytes.
TMappingFailure LookAtMapping(std::string_view Name, std::size_t Length, const std::function<bool(const TReadAt&)>& Look) {
    if (Length == 0) return {TMappingError::BadLength, 0, {}};
    if (TMappingFailure failure = CheckMappingName(Name); failure.Error != TMappingError::None) return failure;
    if (std::string name(Name), remark; OnLinux(name, remark)) return wine::LookAtLinuxBlock(name, Length, Look);
    TMappingFailure tooShort;
    const TMappingFailure failure = LookAtAnyMapping(Name, Length, [&](std::size_t Given, const TReadAt& ReadAt) {
        if (Given >= Length) return Look(ReadAt);
        tooShort = {TMappingError::WrongLength, 0,
                    "the block " + std::string(Name) + " gives " + std::to_string(Given) + " bytes, fewer than " +
                        std::to_string(Length)};
        return true;
    });
    return failure.Error != TMappingError::None ? failure : tooShort;
}

// --- Views --------------------------------------------------------------

TMappedView MapView(const TMappingHandle& Handle, std::size_t Length) {
    if (!Handle) return TMappedView(Handle.Failure());
    if (Handle.FHolding.Get().File != 0) return wine::MapView(Handle, Length);
    if (Length == 0) return TMappedView({TMappingError::BadLength, 0, {}});
    const std::string& name = Handle.FHolding.Get().Path;
    void* data = MapViewOfFile(AsHandle(Handle.FHolding.Get().Native), FILE_MAP_WRITE, 0, 0, 0);
    if (data == nullptr) return TMappedView(LastFailure("map the block " + name));
    TMappedView view(static_cast<char*>(data), Length);
    // See the length rule at the top of this file.
    if (const std::size_t pages = PagesOf(data); pages < Length)
        return TMappedView({TMappingError::WrongLength, 0,
                            "the block " + name + " gives " + std::to_string(pages) + " bytes, fewer than the " +
                                std::to_string(Length) + " this holder needs"});
    return view;
}

void TMappedView::TUnmap::operator()(TSpan View) const noexcept { UnmapViewOfFile(View.Data); }

// --- Failures -----------------------------------------------------------

// The system's own words for a code, in the ANSI code page, without the line
// end it adds.
std::string SystemWords(int SystemCode) {
    const auto code = static_cast<DWORD>(SystemCode);
    char buffer[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                  buffer, sizeof buffer, nullptr);
    while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r' || buffer[length - 1] == ' '))
        --length;
    std::string text = "error " + std::to_string(code);
    if (length > 0) text += ": " + std::string(buffer, length);
    return text;
}

}  // namespace platform
