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

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "LinuxBlock.h"
#include "NamedMappingSystem.h"
#include "NamedMapping_wine.h"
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
TMappingFailure LastFailure(const char* Text, const std::string& Name) {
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
        default: return LastFailure(ToTranslate("cannot take the mutex %1"), TextMutexName(Name));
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
TMappingFailure CheckMappingName(std::string_view Name) {
    auto bad = [](const char* Why, auto... Values) { return Fail(TMappingError::BadName, 0, Why, Values...); };
    if (wine::SharesWithLinux())
        if (TMappingFailure failure = FailureOf(linux_block::NameFor(Name)); failure.Error != TMappingError::None)
            return failure;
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

// --- The kernel's mapping ----------------------------------------------

namespace {

// A named mapping of the kernel, with its mutex, as one holder holds it.
class TKernelHolding final : public THolding {
public:
    TKernelHolding(TOwnedHandle Mapping, TOwnedHandle Mutex, std::string Name, std::size_t Size, std::string Said)
        : FMapping(std::move(Mapping)), FMutex(std::move(Mutex)), FName(std::move(Name)) {
        Length = Size;
        Remark = std::move(Said);
    }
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
    if (Size == 0) return TMappingFailure{TMappingError::BadLength, 0, {}};
    void* data = MapViewOfFile(FMapping.Get(), FILE_MAP_WRITE, 0, 0, 0);
    if (data == nullptr) return LastFailure(ToTranslate("cannot map the block %1"), FName);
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
    if (!mutex) return LastFailure(ToTranslate("cannot make the mutex %1"), mutexName);
    return mutex;
}

TResult<std::unique_ptr<THolding>> OpenKernelMapping(const std::string& Name, std::string Remark) {
    TOwnedHandle mapping = Owned(OpenFileMappingA(FILE_MAP_WRITE, FALSE, Name.c_str()));
    if (!mapping) return LastFailure(ToTranslate("cannot open the block %1"), Name);
    TOwnedHandle mutex = KYOYU_TRY(OpenTextMutex(Name));
    return std::unique_ptr<THolding>(
        std::make_unique<TKernelHolding>(std::move(mapping), std::move(mutex), Name, 0, std::move(Remark)));
}

TResult<std::unique_ptr<THolding>> CreateKernelMapping(const std::string& Name, std::size_t Length, std::string Remark) {
    // Gives the live mapping instead when another process made it by now.
    TOwnedHandle mapping = Owned(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                    static_cast<DWORD>(Length), Name.c_str()));
    if (!mapping) return LastFailure(ToTranslate("cannot create the block %1"), Name);
    // An opener cannot learn the length (see the length rule); the maker knows it.
    const std::size_t length = GetLastError() != ERROR_ALREADY_EXISTS ? Length : 0;
    TOwnedHandle mutex = KYOYU_TRY(OpenTextMutex(Name));
    return std::unique_ptr<THolding>(
        std::make_unique<TKernelHolding>(std::move(mapping), std::move(mutex), Name, length, std::move(Remark)));
}

// The name that this thread's last open checked and found no block for: a
// holder creates right after such an open, and need not check again.
thread_local std::string checkedAndAbsent;

// Under Wine: the Linux block for this name, or none (with what a copy that
// joins a Windows-only block says) for a block of the kernel's. An attach
// (ForAttach) publishes with what the check found.
std::optional<linux_block::TBlockName> LinuxBlockFor(std::string_view Name, std::string& Remark, bool ForAttach = false) {
    if (!wine::SharesWithLinux()) return std::nullopt;
    const bool checked = !checkedAndAbsent.empty() && checkedAndAbsent == Name;
    checkedAndAbsent.clear();
    // The name passed CheckMappingName, and with it the Linux block's rule.
    linux_block::TBlockName name = linux_block::NameFor(Name).ReleaseValue();
    if (!checked && wine::WindowsOnlyBlock(name.FileName, ForAttach)) {
        Remark = Translated(wine::kWindowsOnlyRemark);
        return std::nullopt;
    }
    return name;
}

// An attach of the Linux block, which publishes with what the check kept;
// what it did not take is closed.
TResult<std::unique_ptr<THolding>> AttachLinuxBlock(TResult<std::unique_ptr<THolding>> Attached) {
    wine::ForgetPublication();
    return Attached;
}

}  // namespace

TMappingHandle OpenMapping(std::string_view Name) {
    if (TMappingFailure failure = CheckMappingName(Name); failure.Error != TMappingError::None)
        return TMappingHandle(std::move(failure));
    std::string remark;
    if (const auto linux = LinuxBlockFor(Name, remark, true)) {
        TResult<std::unique_ptr<THolding>> held = AttachLinuxBlock(linux_block::Open(*linux));
        if (!held && held.Error().Error == TMappingError::NotFound) checkedAndAbsent = Name;
        return TMappingAccess::Held(std::move(held));
    }
    return TMappingAccess::Held(OpenKernelMapping(KernelName(Name), std::move(remark)));
}

namespace {

// CreateMapping and KeepMapping, by the creator they hand a Linux block to; a
// kernel mapping is never stale, and the kernel makes it alike for both.
using TCreator = TResult<std::unique_ptr<THolding>> (*)(const linux_block::TBlockName&, std::size_t);

// What a holder does with a Windows-only block: joins it, or (a bridge,
// which is there only to show the block to Linux) refuses it.
enum class TWindowsOnly { Join, Refuse };

TMappingHandle CreateBy(TCreator Creator, std::string_view Name, std::size_t Length, TWindowsOnly WindowsOnly) {
    if (TMappingFailure failure = CheckMappingName(Name); failure.Error != TMappingError::None)
        return TMappingHandle(std::move(failure));
    if (Length == 0 || Length > MAXDWORD) return TMappingHandle(TMappingFailure{TMappingError::BadLength, 0, {}});
    std::string remark;
    if (const auto linux = LinuxBlockFor(Name, remark, true))
        return TMappingAccess::Held(AttachLinuxBlock(Creator(*linux, Length)));
    if (!remark.empty() && WindowsOnly == TWindowsOnly::Refuse)
        return TMappingHandle(Fail(TMappingError::NotOurs, 0, wine::kWindowsOnlyRefusal));
    return TMappingAccess::Held(CreateKernelMapping(KernelName(Name), Length, std::move(remark)));
}

}  // namespace

TMappingHandle CreateMapping(std::string_view Name, std::size_t Length) {
    return CreateBy(linux_block::Create, Name, Length, TWindowsOnly::Join);
}

TMappingHandle KeepMapping(std::string_view Name, std::size_t Length) {
    return CreateBy(linux_block::Keep, Name, Length, TWindowsOnly::Refuse);
}

// The kernel discards a mapping with its last handle, so whatever length it
// has, one that can be opened is live.
TMappingFailure DiscardStaleMapping(std::string_view Name, std::size_t Length, std::string* Remark) {
    if (TMappingFailure failure = CheckMappingName(Name); failure.Error != TMappingError::None) return failure;
    std::string remark;
    const auto linux = LinuxBlockFor(Name, remark);
    if (Remark != nullptr) *Remark = remark;
    if (linux) return FailureOf(linux_block::DiscardStale(*linux, Length));
    const std::string name = KernelName(Name);
    if (Owned(OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str())))
        return Fail(TMappingError::InUse, 0, "a live holder has %1", name);
    const DWORD code = GetLastError();
    // A mapping we may not read is live all the same.
    if (code == ERROR_ACCESS_DENIED)
        return Fail(TMappingError::InUse, static_cast<int>(code), "a live holder has %1", name);
    if (code == ERROR_FILE_NOT_FOUND) return Fail(TMappingError::NotFound, 0, "no block %1", name);
    return LastFailure(ToTranslate("cannot open the block %1"), name);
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

// Lets Look read the kernel's mapping of the name, under its mutex when it
// has one.
TMappingFailure LookAtKernelMapping(const std::string& Name, std::size_t Length,
                                    const std::function<bool(std::size_t Length, const TReadAt&)>& Look) {
    const TOwnedHandle mapping = Owned(OpenFileMappingA(FILE_MAP_READ, FALSE, Name.c_str()));
    if (!mapping) return LastFailure(ToTranslate("cannot open the block %1"), Name);
    const void* data = MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0);
    if (data == nullptr)
        return LastFailure(ToTranslate("cannot map the block %1"), Name);
    const TOwned<const void*, TUnmapData> view(data);
    const std::size_t length = std::min(Length, PagesOf(data));
    // Another program's block has no mutex, and is read unguarded.
    const TOwnedHandle mutex = Owned(OpenMutexA(SYNCHRONIZE, FALSE, TextMutexName(Name).c_str()));
    TDeadline deadline;
    if (mutex)
        if (TResult<void> taken = Take(mutex.Get(), deadline, Name); !taken) return taken.ReleaseError();
    const bool looked = Look(length, CopyFrom(data, length));
    if (mutex) ReleaseMutex(mutex.Get());
    if (!looked) return Fail(TMappingError::NotFound, 0, "the block %1 changed while it was read", Name);
    return {};
}

}  // namespace

TMappingFailure LookAtAnyMapping(std::string_view Name, std::size_t Length,
                                 const std::function<bool(std::size_t Length, const TReadAt&)>& Look,
                                 std::string* Remark, bool* Unheld) {
    if (TMappingFailure failure = CheckMappingName(Name); failure.Error != TMappingError::None) return failure;
    // Under Wine, the Linux block, or a file of another program's in /dev/shm.
    std::string remark;
    const auto linux = LinuxBlockFor(Name, remark);
    if (Remark != nullptr) *Remark = remark;
    if (linux) return FailureOf(linux_block::LookAtAny(*linux, Look, Unheld));
    // A kernel mapping lives only while it is held.
    if (Unheld != nullptr) *Unheld = false;
    return LookAtKernelMapping(KernelName(Name), Length, Look);
}

// Any mapping of the name is live: the kernel discards one with its last
// handle. What a live block must give beyond that is Length bytes.
TMappingFailure LookAtMapping(std::string_view Name, std::size_t Length, const std::function<bool(const TReadAt&)>& Look,
                              std::string* Remark) {
    if (Length == 0) return {TMappingError::BadLength, 0, {}};
    if (TMappingFailure failure = CheckMappingName(Name); failure.Error != TMappingError::None) return failure;
    std::string remark;
    const auto linux = LinuxBlockFor(Name, remark);
    if (Remark != nullptr) *Remark = remark;
    if (linux) return FailureOf(linux_block::LookAt(*linux, Length, Look));
    TMappingFailure tooShort;
    const TMappingFailure failure =
        LookAtKernelMapping(KernelName(Name), Length, [&](std::size_t Given, const TReadAt& ReadAt) {
            if (Given >= Length) return Look(ReadAt);
            tooShort = TooFewPages(std::string(Name), Given, Length);
            return true;
        });
    return failure.Error != TMappingError::None ? failure : tooShort;
}

void TMappedView::TUnmap::operator()(TSpan View) const noexcept { UnmapViewOfFile(View.Data); }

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
