#include "CommonMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "BlockLayout.h"
#include "platform/CodePage.h"
#include "platform/Messages.h"

namespace {

// A counter left as it was for want of the gate (see AddToCounter): not a
// failure of the block.
bool Uncounted(const platform::TMappingFailure& Failure) {
    return Failure.Error == platform::TMappingError::TimedOut;
}

// The holders of this process that are attached, for DetachAtExit. One
// thread uses them, as it uses each holder. Never destroyed: exit runs
// DetachAtExit after the static objects made before it are gone.
std::vector<TCommonMemory*>& Attached() {
    static std::vector<TCommonMemory*>* attached = new std::vector<TCommonMemory*>();
    return *attached;
}

}  // namespace

TCommonMemory::TCommonMemory(const std::string& Name, std::int32_t Size) : FName(Name) {
    Lines.Duplicates = classes::TDuplicates::dupAccept;
    if (Size < 0) {
        FMemory = platform::TMappedView(
            {platform::TMappingError::BadLength, 0, platform::TMessage("%1 bytes", std::to_string(Size))});
        return;
    }
    const std::size_t length = shared::BlockLength(static_cast<std::size_t>(Size));
    // Room on the list first: a registration that ran out of memory after
    // the counter counted us in would leave it one too high.
    Attached().reserve(Attached().size() + 1);

    FHandle = platform::CreateMapping(FName, length);
    // The platform refuses a block that cannot hold our layout (see MapView).
    FMemory = platform::MapView(FHandle, length);
    if (FMemory) {
        FSize = Size;
        // The open or create returned with the gate the counter needs.
        platform::TResult<std::int32_t> count =
            platform::AddToCounter(FHandle, FMemory, static_cast<std::size_t>(FSize), 1);
        UserCount = count ? count.Value() : 0;
        // Cut short under us: not attached, and what we hold is let go.
        if (!count && !Uncounted(count.Error())) {
            platform::UnmapView(FMemory);
            static_cast<void>(platform::CloseMapping(FHandle));
            FMemory = platform::TMappedView(count.ReleaseError());
        }
    }
    // The gate kept the counter update in order with every other attach and
    // detach.
    FHandle.ReleaseGate();
    if (FMemory) {
        static const bool registered = std::atexit(DetachAtExit) == 0;
        if (registered) Attached().push_back(this);
    }
}

TCommonMemory::~TCommonMemory() { Detach(); }

void TCommonMemory::DetachAtExit() noexcept {
    // Each Detach takes its holder off the list.
    while (!Attached().empty()) Attached().back()->Detach();
}

void TCommonMemory::Detach() noexcept {
    std::erase(Attached(), this);
    platform::TResult<void> fault;
    if (FMemory) {
        FHandle.LockGate();
        // Without the gate (another process kept it past the bound) an
        // unaligned counter is left as it is, one too high, as a killed
        // holder leaves it: better than losing another holder's update.
        // A holder that had an arrival number and finds the counter at 0 or
        // below is no longer counted: writing -1 would make the next
        // arrival's number wrong. One that never had a number (another
        // program's counter) gives back what it added.
        platform::TResult<std::int32_t> count =
            platform::AddToCounter(FHandle, FMemory, static_cast<std::size_t>(FSize), -1, UserCount > 0);
        if (count)
            UserCount = count.Value();
        else if (!Uncounted(count.Error()))
            fault = count.ReleaseError();
    }
    // Released whether or not others remain, and whether or not the counter
    // was updated: it never harms them, and keeping them would leak a mapping
    // and a descriptor and keep a stale block alive. The last holder's
    // release removes the block.
    platform::UnmapView(FMemory);
    platform::TResult<void> left = platform::CloseMapping(FHandle);
    // A counter that could not be reached (the block cut short) is the
    // detach's failure; a name the last holder could not remove is its own.
    if (!fault) FMemory = platform::TMappedView(fault.ReleaseError());
    if (!left) FLeaveFailure = left.ReleaseError();
}

bool TCommonMemory::Locked(const platform::TTextLock& Lock) {
    if (!Lock) return Done(Lock.Failure());
    return true;
}

bool TCommonMemory::Done(platform::TResult<void> Step) {
    if (Step) return true;
    if (FTextFailure.Error == platform::TMappingError::None) FTextFailure = Step.ReleaseError();
    return false;
}

void TCommonMemory::Clear() {
    FText.clear();
    Lines.Clear();
    if (!FMemory) return;
    const platform::TTextLock lock = FHandle.LockText(platform::TLockKind::Exclusive);
    if (!Locked(lock)) return;
    Done(platform::ClearText(FHandle, FMemory, static_cast<std::size_t>(FSize)));
}

void TCommonMemory::WriteLines() { WriteText(Lines.Text()); }

const std::string& TCommonMemory::ReadText() {
    FText.clear();
    if (!FMemory) return FText;
    const platform::TTextLock lock = FHandle.LockText(platform::TLockKind::Shared);
    // A lock not had in time, or a block cut short, reads as a failed call:
    // the empty text.
    if (!Locked(lock)) return FText;
    const char* data = FMemory.Data();
    const auto size = static_cast<std::size_t>(FSize);
    std::size_t length = 0;
    if (!Done(platform::AccessView(FHandle, FMemory, [&] { length = shared::TextLengthIn(data, size); }))) return FText;
    // The one copy, straight from the block into the text kept (made first:
    // nothing is allocated while the view is touched).
    FText.resize(length);
    char* into = FText.data();
    if (!Done(platform::AccessView(FHandle, FMemory, [&] { std::memcpy(into, data, length); }))) FText.clear();
    return FText;
}

void TCommonMemory::WriteText(std::string Value) {
    // Kept whole, also when the block takes less; moved, not copied again.
    FText = std::move(Value);
    if (!FMemory) return;
    const auto size = static_cast<std::size_t>(FSize);
    const std::size_t n = std::min(FText.size() + shared::kCounterBytes, size);
    const std::size_t copied = n > shared::kCounterBytes ? platform::FitCharacters(FText, n - shared::kCounterBytes) : 0;
    const platform::TTextLock lock = FHandle.LockText(platform::TLockKind::Exclusive);
    if (!Locked(lock)) return;
    // Pages a store would find missing fail here, with the reason.
    if (!Done(platform::ReserveText(FHandle, n))) return;
    char* data = FMemory.Data();
    Done(platform::AccessView(FHandle, FMemory, [&] {
        std::memcpy(data, FText.data(), copied);
        std::memset(data + copied, 0, n - copied);
    }));
}

bool TCommonMemory::ReadTextInPieces(const std::function<void(std::string_view)>& Piece) {
    if (!FMemory) return false;
    const platform::TTextLock lock = FHandle.LockText(platform::TLockKind::Shared);
    if (!Locked(lock)) return false;
    const auto size = static_cast<std::size_t>(FSize);
    char piece[kTextPiece];
    for (std::size_t offset = 0; offset < size; offset += kTextPiece) {
        const std::size_t count = std::min(kTextPiece, size - offset);
        const char* from = FMemory.Data() + offset;
        // Nothing past the text's zero byte is touched: on tmpfs a read of a
        // page that was never written takes one.
        std::size_t length = 0;
        if (!Done(platform::AccessView(FHandle, FMemory, [&] {
                length = shared::TextLengthIn(from, count);
                std::memcpy(piece, from, length);
            })))
            return false;
        Piece(std::string_view(piece, length));
        if (length < count) break;  // the text's zero byte
    }
    return true;
}

namespace {

// Button3's steps before the read back.
void ClearAndWriteLines(TCommonMemory& Memory, const std::vector<std::string>& Values) {
    Memory.Clear();
    for (const std::string& value : Values) Memory.Lines.Add(value);
    Memory.WriteLines();
}

}  // namespace

std::string WriteLinesAndReadBack(TCommonMemory& Memory, const std::vector<std::string>& Values) {
    ClearAndWriteLines(Memory, Values);
    return Memory.ReadText();
}

bool WriteLinesAndReadBackInPieces(TCommonMemory& Memory, const std::vector<std::string>& Values,
                                   const std::function<void(std::string_view)>& Piece) {
    ClearAndWriteLines(Memory, Values);
    return Memory.ReadTextInPieces(Piece);
}

std::string WhyNoArrivalNumber(const TCommonMemory& Memory, const std::string& Name) {
    if (Memory.UserCount > 0) return {};
    if (Memory.Failure().Error != platform::TMappingError::None)
        return platform::Filled(platform::Translated("cannot attach to %1: %2"),
                                {Name, platform::TranslatedFailure(Memory.Failure())});
    return platform::Filled(platform::Translated("warning: %1: the counter reads %2 after this attach, out of range: "
                                                 "another program has changed it"),
                            {Name, std::to_string(Memory.UserCount)});
}
