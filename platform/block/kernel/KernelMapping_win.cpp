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
// Windows program made a mapping of the name first (BlockFile_wine.cpp):
// the route below decides, and the neutral calls (NamedMapping.cpp) hand a
// kernel route to the calls here.

#include "NamedMapping.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "LinuxBlock.h"
#include "MappingRoute.h"
#include "NamedMappingSystem.h"
#include "LinuxSharing_wine.h"
#include "OwnedHandle_win.h"

namespace platform {
namespace {

constexpr const char* kTextMutexSuffix = "/text";
// The ANSI calls take names of at most MAX_PATH - 1 bytes, the mutex's and
// the Wine marker's too.
constexpr std::size_t kMaxNameBytes = MAX_PATH - 1 - std::char_traits<char>::length(wine::kMarkerSuffix);

std::string TextMutexName(const std::string& Name) { return Name + kTextMutexSuffix; }

// The name as the kernel is given it: Windows takes a leading "Local\" or
// "Global\" in any case, Wine only as Windows spells it.
std::string KernelName(std::string_view Name) {
    const linux_block::TNamespaced parts = linux_block::SplitNamespace(Name);
    return std::string(parts.Prefix) + std::string(parts.Rest);
}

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

// The failure of the kernel call that Text says could not be made ("cannot
// open the block %1", Name), noted when another object has the name.
TMappingFailure KernelFailure(const char* Text, const std::string& Name) {
    const DWORD code = GetLastError();
    const TMappingError error = ErrorFor(code);
    const TMessage detail(Text, Name);
    return {error, static_cast<int>(code),
            error == TMappingError::NotOurs ? detail.Noted(wine::kNameTakenNote) : detail};
}

TMappingFailure TimedOut(const std::string& Name) {
    return Fail(TMappingError::TimedOut, 0, "another process kept the mutex %1 for over a second", TextMutexName(Name));
}

// Waits for a mutex until Deadline (an impatient one only tries); an
// abandoned one is ours as well.
TResult<void> Take(HANDLE Mutex, TDeadline& Deadline, const std::string& Name) {
    switch (WaitForSingleObject(Mutex, static_cast<DWORD>(Deadline.Left().count()))) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED: return {};
        case WAIT_TIMEOUT: return TimedOut(Name);
        default: return KernelFailure(ToTranslate("cannot take the mutex %1"), TextMutexName(Name));
    }
}

// The pages the kernel gives a view from its start, in bytes.
std::size_t PagesOf(const void* Data) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(Data, &info, sizeof info) != sizeof info) return 0;
    return info.RegionSize;
}

// The length rule's refusal, for a view and a look alike.
TMappingFailure TooFewPages(const std::string& Name, std::size_t Pages, std::size_t Size) {
    return Fail(TMappingError::WrongLength, 0, "the block %1 gives %2 bytes, fewer than the %3 this holder needs", Name,
                std::to_string(Pages), std::to_string(Size));
}

}  // namespace

// On Wine's own objects and on Windows a backslash is left to the kernel:
// "Global\NAME" and "Local\NAME" choose a namespace, and the mutex follows
// the block into it. A copy that shares the Linux block takes its name rule
// first, so that it refuses what a Linux copy refuses, in the same words.
TResult<void> CheckName(std::string_view Name) {
    auto bad = [](const char* Why, auto... Values) { return Fail(TMappingError::BadName, 0, Why, Values...); };
    if (wine::SharesWithLinux()) KYOYU_TRY(linux_block::NameFor(Name));
    if (Name.empty()) return bad(ToTranslate("the name is empty"));
    if (Name.find('/') != std::string_view::npos) return bad(ToTranslate("the name contains '/'"));
    if (Name.find('\0') != std::string_view::npos) return bad(ToTranslate("the name contains a NUL byte"));
    // A name comes in the ANSI code page, where each character the page
    // lacks is a '?' (ProgramArguments.h): two names typed apart would be
    // one block.
    if (Name.find('?') != std::string_view::npos)
        return bad(ToTranslate("the name contains '?', which is also what a Windows copy gets for a character its "
                               "code page lacks"));
    if (Name.size() > kMaxNameBytes)
        return bad(ToTranslate("the name is longer than %1 bytes"), std::to_string(kMaxNameBytes));
    return {};
}

// Under Wine, the Linux block, unless a Windows program made a mapping of
// the name first among Wine's own objects (joined as on Windows); what the
// look found of a holder's publication goes with the route to the attach.
TResult<TRoute> RouteFor(std::string_view Name) {
    KYOYU_TRY(CheckName(Name));
    TRoute route;
    if (wine::SharesWithLinux()) {
        // The name passed the Linux block's rule above.
        route.Linux = linux_block::NameFor(Name).ReleaseValue();
        if (!wine::WindowsOnlyBlock(route.Linux.FileName, route.Found)) return route;
        route.WindowsOnly = true;
        route.Remark = Translated(wine::kWindowsOnlyRemark);
    }
    route.Kind = TBlockKind::Kernel;
    route.KernelName = KernelName(Name);
    return route;
}

// --- The kernel's mapping ----------------------------------------------

namespace {

// A named mapping of the kernel, with its mutex, as one holder holds it.
class TKernelHolding final : public THolding {
public:
    TKernelHolding(TOwnedHandle Mapping, TOwnedHandle Mutex, std::string Name)
        : FMapping(std::move(Mapping)), FMutex(std::move(Mutex)), FName(std::move(Name)) {}
    // A mutex stays owned by this thread after its handle is closed: the
    // gate is handed on first. The kernel discards the mapping when this was
    // its last handle and view.
    ~TKernelHolding() override {
        if (GateHeld) ReleaseMutex(FMutex.Get());
    }

    // Always the mutex: an opener cannot learn the length, so not whether
    // the counter is aligned.
    bool GateNeeded() const override { return true; }
    TResult<void> LockGate(TDeadline& Deadline) override { return Take(FMutex.Get(), Deadline, FName); }
    void UnlockGate() noexcept override { ReleaseMutex(FMutex.Get()); }
    // One mutex for reads and writes alike: a reader waits for a writer, and
    // two readers for each other, which costs nothing at this size.
    TResult<void> LockText(TLockKind, TDeadline& Deadline) override { return Take(FMutex.Get(), Deadline, FName); }
    void UnlockText() noexcept override { ReleaseMutex(FMutex.Get()); }
    TResult<char*> Map(std::size_t Size) override;

private:
    TOwnedHandle FMapping;
    TOwnedHandle FMutex;
    std::string FName;
};

TResult<char*> TKernelHolding::Map(std::size_t Size) {
    void* data = MapViewOfFile(FMapping.Get(), FILE_MAP_WRITE, 0, 0, 0);
    if (data == nullptr) return KernelFailure(ToTranslate("cannot map the block %1"), FName);
    // See the length rule at the top of this file.
    if (const std::size_t pages = PagesOf(data); pages < Size) {
        UnmapViewOfFile(data);
        return TooFewPages(FName, pages, Size);
    }
    return static_cast<char*>(data);
}

// Opens or makes the block's mutex: without it the block is of no use to us.
TResult<TOwnedHandle> OpenTextMutex(const std::string& Name) {
    const std::string mutexName = TextMutexName(Name);
    TOwnedHandle mutex = Owned(CreateMutexA(nullptr, FALSE, mutexName.c_str()));
    if (!mutex) return KernelFailure(ToTranslate("cannot make the mutex %1"), mutexName);
    return mutex;
}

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

namespace kernel_mapping {

TResult<std::unique_ptr<THolding>> Open(const TRoute& Route) {
    const std::string& name = Route.KernelName;
    TOwnedHandle mapping = Owned(OpenFileMappingA(FILE_MAP_WRITE, FALSE, name.c_str()));
    if (!mapping) return KernelFailure(ToTranslate("cannot open the block %1"), name);
    TOwnedHandle mutex = KYOYU_TRY(OpenTextMutex(name));
    return std::unique_ptr<THolding>(std::make_unique<TKernelHolding>(std::move(mapping), std::move(mutex), name));
}

TResult<std::unique_ptr<THolding>> Create(const TRoute& Route, std::size_t Length) {
    const std::string& name = Route.KernelName;
    // The high DWORD of the length is left 0.
    if (Length > MAXDWORD) return Fail(TMappingError::BadLength, 0, "%1 bytes", std::to_string(Length));
    // Gives the live mapping instead when another process made it by now.
    TOwnedHandle mapping = Owned(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                    static_cast<DWORD>(Length), name.c_str()));
    if (!mapping) return KernelFailure(ToTranslate("cannot create the block %1"), name);
    TOwnedHandle mutex = KYOYU_TRY(OpenTextMutex(name));
    return std::unique_ptr<THolding>(std::make_unique<TKernelHolding>(std::move(mapping), std::move(mutex), name));
}

// A kernel mapping is never stale, and the kernel makes it alike for both;
// but a bridge is there only to show the block to Linux.
TResult<std::unique_ptr<THolding>> Keep(const TRoute& Route, std::size_t Length) {
    if (Route.WindowsOnly) return Fail(TMappingError::NotOurs, 0, wine::kWindowsOnlyRefusal);
    return Create(Route, Length);
}

// The kernel discards a mapping with its last handle, so whatever length it
// has, one that can be opened is live.
TResult<void> DiscardStale(const TRoute& Route) {
    const std::string& name = Route.KernelName;
    if (Owned(OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str())))
        return Fail(TMappingError::InUse, 0, "a live holder has %1", name);
    const DWORD code = GetLastError();
    // A mapping we may not read is live all the same.
    if (code == ERROR_ACCESS_DENIED)
        return Fail(TMappingError::InUse, static_cast<int>(code), "a live holder has %1", name);
    if (code == ERROR_FILE_NOT_FOUND) return NoBlock(name);
    return KernelFailure(ToTranslate("cannot open the block %1"), name);
}

// Lets Look read the kernel's mapping of the name, under its mutex when it
// has one.
TResult<void> LookAtAny(const TRoute& Route, std::size_t Length,
                        const std::function<bool(std::size_t Length, const TReadAt&)>& Look) {
    const std::string& name = Route.KernelName;
    const TOwnedHandle mapping = Owned(OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str()));
    if (!mapping) return KernelFailure(ToTranslate("cannot open the block %1"), name);
    const void* data = MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0);
    if (data == nullptr) return KernelFailure(ToTranslate("cannot map the block %1"), name);
    const TOwned<const void*, TUnmapData> view(data);
    const std::size_t length = std::min(Length, PagesOf(data));
    // Another program's block has no mutex, and is read unguarded.
    const TOwnedHandle mutex = Owned(OpenMutexA(SYNCHRONIZE, FALSE, TextMutexName(name).c_str()));
    TDeadline deadline;
    if (mutex) KYOYU_TRY(Take(mutex.Get(), deadline, name));
    const bool looked = Look(length, CopyFrom(data, length));
    if (mutex) ReleaseMutex(mutex.Get());
    if (!looked) return Fail(TMappingError::NotFound, 0, "the block %1 changed while it was read", name);
    return {};
}

// Any mapping of the name is live: the kernel discards one with its last
// handle. What a live block must give beyond that is Length bytes.
TResult<void> LookAt(const TRoute& Route, std::size_t Length, const std::function<bool(const TReadAt&)>& Look) {
    TResult<void> tooShort;
    KYOYU_TRY(LookAtAny(Route, Length, [&](std::size_t Given, const TReadAt& ReadAt) {
        if (Given >= Length) return Look(ReadAt);
        tooShort = TooFewPages(Route.KernelName, Given, Length);
        return true;
    }));
    return tooShort;
}

}  // namespace kernel_mapping

void TMappedView::TUnmap::operator()(char* Data) const noexcept { UnmapViewOfFile(Data); }

// --- Failures -----------------------------------------------------------

namespace {

// The system's own words for a code in Language (0: the user's), in the ANSI
// code page, without the line end it adds; in the user's language where the
// system has none in Language.
std::string WordsIn(int SystemCode, DWORD Language) {
    const auto code = static_cast<DWORD>(SystemCode);
    char buffer[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, Language,
                                  buffer, sizeof buffer, nullptr);
    if (length == 0 && Language != 0)
        length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer,
                                sizeof buffer, nullptr);
    while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r' || buffer[length - 1] == ' '))
        --length;
    std::string text = "error " + std::to_string(code);
    if (length > 0) text += ": " + std::string(buffer, length);
    return text;
}

}  // namespace

std::string SystemWords(int SystemCode) { return WordsIn(SystemCode, 0); }

std::string EnglishSystemWords(int SystemCode) {
    return WordsIn(SystemCode, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
}

}  // namespace platform
