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
// out acts as a failed call (no handle, or no text lock).
//
// The counter is updated with an interlocked add when it is 4-aligned (any
// Size that is a multiple of 4): indivisible against every program that
// updates it so, also one that knows nothing of our mutex. An unaligned
// counter (a --size that is not a multiple of 4) is updated with plain
// steps under the gate.
//
// Length rule: the kernel gives a mapping in whole pages, and neither Windows
// nor Wine tells an opener the length it was created with (Wine's
// NtQuerySection gives 4096 for 1028 bytes). A view is therefore mapped when
// the pages the kernel gives hold our Length. A block created shorter by
// another program, within the same pages, is mapped too; one created longer
// (a holder with a larger --size) is mapped as well, and our counter then
// lies inside its text area. The creator's own Size decides its layout.

#include "NamedMapping.h"

#include <windows.h>

#include <cstring>
#include <utility>

namespace platform {
namespace {

// Each wait for another process's mutex, in milliseconds.
constexpr DWORD kWaitBound = 1000;

constexpr const char* kTextMutexSuffix = "/text";
// The ANSI calls take names of at most MAX_PATH - 1 bytes, the mutex's too.
constexpr std::size_t kMaxNameBytes = MAX_PATH - 1 - std::char_traits<char>::length(kTextMutexSuffix);

HANDLE AsHandle(std::intptr_t Native) { return reinterpret_cast<HANDLE>(Native); }
std::intptr_t AsNative(HANDLE Handle) { return reinterpret_cast<std::intptr_t>(Handle); }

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

TMappingFailure LastFailure(const std::string& Detail) {
    const DWORD code = GetLastError();
    return {ErrorFor(code), static_cast<int>(code), Detail};
}

// Waits, boundedly, for a mutex; an abandoned one is ours as well.
TMappingError Take(HANDLE Mutex) {
    switch (WaitForSingleObject(Mutex, kWaitBound)) {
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

void TTextLock::Release() noexcept {
    if (FLock != kNoLock) ReleaseMutex(AsHandle(std::exchange(FLock, kNoLock)));
}

// --- TMappingHandle -----------------------------------------------------

// A gate not had within the bound stays unheld: the interlocked add still
// keeps an aligned counter whole.
void TMappingHandle::LockGate() {
    if (*this && !FGateHeld) FGateHeld = Take(AsHandle(FTextMutex)) == TMappingError::None;
}

void TMappingHandle::ReleaseGate() noexcept {
    if (*this && FGateHeld) {
        ReleaseMutex(AsHandle(FTextMutex));
        FGateHeld = false;
    }
}

// One mutex for reads and writes alike: a reader waits for a writer, and two
// readers for each other, which costs nothing at this size.
TTextLock TMappingHandle::LockText(TLockKind) const {
    if (!*this || Take(AsHandle(FTextMutex)) != TMappingError::None) return {};
    return TTextLock(FTextMutex);
}

void TMappingHandle::Close() noexcept {
    if (!*this) return;
    ReleaseGate();
    CloseHandle(AsHandle(std::exchange(FTextMutex, kNoNative)));
    // The kernel discards the mapping when this was its last handle and view.
    CloseHandle(AsHandle(std::exchange(FNative, kNoNative)));
    FLength = 0;
}

// --- Opening and creating -----------------------------------------------

namespace {

// Opens or makes the block's mutex and takes the gate with it, as Open and
// Create return. Without the mutex the block is of no use to us, and the
// mapping handle is closed.
TMappingFailure JoinTextMutex(HANDLE Mapping, const std::string& Name, HANDLE& Mutex) {
    const std::string mutexName = TextMutexName(Name);
    Mutex = CreateMutexA(nullptr, FALSE, mutexName.c_str());
    TMappingFailure failure;
    if (Mutex == nullptr) {
        failure = LastFailure(mutexName);
    } else if (const TMappingError gate = Take(Mutex); gate != TMappingError::None) {
        const DWORD code = gate == TMappingError::SystemError ? GetLastError() : 0;
        failure = {gate, static_cast<int>(code), mutexName};
        CloseHandle(std::exchange(Mutex, nullptr));
    }
    if (failure.Error != TMappingError::None) CloseHandle(Mapping);
    return failure;
}

}  // namespace

TMappingHandle OpenMapping(std::string_view Name) {
    if (TMappingFailure failure = CheckMappingName(Name); failure.Error != TMappingError::None)
        return TMappingHandle(std::move(failure));
    const std::string name(Name);
    const HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name.c_str());
    if (mapping == nullptr) return TMappingHandle(LastFailure(name));
    HANDLE mutex = nullptr;
    if (TMappingFailure failure = JoinTextMutex(mapping, name, mutex); failure.Error != TMappingError::None)
        return TMappingHandle(std::move(failure));
    TMappingHandle handle(AsNative(mapping), name);
    handle.FTextMutex = AsNative(mutex);
    handle.FGateHeld = true;
    return handle;
}

TMappingHandle CreateMapping(std::string_view Name, std::size_t Length) {
    if (TMappingFailure failure = CheckMappingName(Name); failure.Error != TMappingError::None)
        return TMappingHandle(std::move(failure));
    if (Length == 0 || Length > MAXDWORD) return TMappingHandle(TMappingFailure{TMappingError::BadLength, 0, {}});
    const std::string name(Name);
    // Gives the live mapping instead when another process made it by now.
    const HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                              static_cast<DWORD>(Length), name.c_str());
    if (mapping == nullptr) return TMappingHandle(LastFailure(name));
    const bool made = GetLastError() != ERROR_ALREADY_EXISTS;
    HANDLE mutex = nullptr;
    if (TMappingFailure failure = JoinTextMutex(mapping, name, mutex); failure.Error != TMappingError::None)
        return TMappingHandle(std::move(failure));
    TMappingHandle handle(AsNative(mapping), name);
    handle.FTextMutex = AsNative(mutex);
    handle.FGateHeld = true;
    // An opener cannot learn the length (see the length rule); the maker knows it.
    if (made) handle.FLength = Length;
    return handle;
}

void CloseMapping(TMappingHandle& Handle) noexcept { Handle.Close(); }

// The kernel discards a mapping with its last handle, so whatever length it
// has, one that can be opened is live.
TMappingFailure DiscardStaleMapping(std::string_view Name, std::size_t) {
    if (TMappingFailure failure = CheckMappingName(Name); failure.Error != TMappingError::None) return failure;
    const std::string name(Name);
    const HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
    if (mapping != nullptr) {
        CloseHandle(mapping);
        return {TMappingError::InUse, 0, name};
    }
    const DWORD code = GetLastError();
    // A mapping we may not read is live all the same.
    if (code == ERROR_ACCESS_DENIED) return {TMappingError::InUse, static_cast<int>(code), name};
    return {ErrorFor(code), code == ERROR_FILE_NOT_FOUND ? 0 : static_cast<int>(code), name};
}

std::optional<std::string> SnapshotMapping(std::string_view Name, std::size_t Length) {
    if (CheckMappingName(Name).Error != TMappingError::None || Length == 0) return std::nullopt;
    const std::string name(Name);
    const HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
    if (mapping == nullptr) return std::nullopt;
    std::optional<std::string> snapshot;
    const void* data = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    if (data != nullptr) {
        // A block of another program has no mutex: its copy is unguarded,
        // as that program's own copies are.
        const HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, TextMutexName(name).c_str());
        const bool locked = mutex != nullptr && Take(mutex) == TMappingError::None;
        if ((mutex == nullptr || locked) && PagesOf(data) >= Length) snapshot.emplace(static_cast<const char*>(data), Length);
        if (locked) ReleaseMutex(mutex);
        if (mutex != nullptr) CloseHandle(mutex);
        UnmapViewOfFile(data);
    }
    CloseHandle(mapping);
    return snapshot;
}

// --- Views --------------------------------------------------------------

TMappedView MapView(const TMappingHandle& Handle, std::size_t Length) {
    if (!Handle) return TMappedView(Handle.Failure());
    if (Length == 0) return TMappedView({TMappingError::BadLength, 0, {}});
    void* data = MapViewOfFile(AsHandle(Handle.FNative), FILE_MAP_WRITE, 0, 0, 0);
    if (data == nullptr) return TMappedView(LastFailure(Handle.FPath));
    // See the length rule at the top of this file.
    const std::size_t pages = PagesOf(data);
    if (pages < Length) {
        UnmapViewOfFile(data);
        return TMappedView({TMappingError::WrongLength, 0, std::to_string(pages) + " bytes"});
    }
    return TMappedView(static_cast<char*>(data), Length);
}

void UnmapView(TMappedView& View) noexcept {
    if (View.FData != nullptr) {
        UnmapViewOfFile(std::exchange(View.FData, nullptr));
        View.FLength = 0;
    }
}

std::int32_t AddToCounter(TMappedView& View, std::size_t Offset, std::int32_t Delta) {
    char* counter = View.Data() + Offset;
    if (reinterpret_cast<std::uintptr_t>(counter) % alignof(LONG) == 0) {
        const LONG before = InterlockedExchangeAdd(reinterpret_cast<volatile LONG*>(counter), Delta);
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(before) + static_cast<std::uint32_t>(Delta));
    }
    // Unaligned: the caller holds the gate (TMappingHandle::LockGate).
    std::uint32_t value;
    std::memcpy(&value, counter, sizeof value);
    value += static_cast<std::uint32_t>(Delta);
    std::memcpy(counter, &value, sizeof value);
    return static_cast<std::int32_t>(value);
}

// --- Failures -----------------------------------------------------------

namespace {

// The system's own words for a code, in the ANSI code page, without the
// line end it adds.
std::string SystemMessage(DWORD Code) {
    char buffer[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, Code, 0,
                                  buffer, sizeof buffer, nullptr);
    while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r' || buffer[length - 1] == ' '))
        --length;
    std::string text = "error " + std::to_string(Code);
    if (length > 0) text += ": " + std::string(buffer, length);
    return text;
}

}  // namespace

std::string DescribeFailure(const TMappingFailure& Failure) {
    std::string text;
    switch (Failure.Error) {
        case TMappingError::None: return "no failure";
        case TMappingError::BadName: text = "the name is not a valid object name"; break;
        case TMappingError::BadLength: text = "the length cannot be mapped"; break;
        case TMappingError::NotFound: text = "no live block"; break;
        case TMappingError::NotOurs: text = "another kind of object, or another user's, has the name"; break;
        case TMappingError::WrongLength: text = "the block is too short"; break;
        case TMappingError::NoSpace: text = "no room for the block"; break;
        case TMappingError::TimedOut: text = "another process held the block's mutex too long"; break;
        case TMappingError::InUse: text = "a live holder has the block"; break;
        case TMappingError::SystemError: text = "a system call failed"; break;
    }
    if (!Failure.Detail.empty()) text += ": " + Failure.Detail;
    if (Failure.SystemCode != 0) text += " (" + SystemMessage(static_cast<DWORD>(Failure.SystemCode)) + ")";
    return text;
}

}  // namespace platform
