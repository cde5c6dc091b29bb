#include "CommonMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BlockLayout.h"
#include "platform/CodePage.h"

namespace {

// The holders of this process that are attached, for DetachAtExit. One
// thread uses them, as it uses each holder. Never destroyed: exit runs
// DetachAtExit after the static objects made before it are gone.
std::vector<TCommonMemory*>& Attached() {
    static std::vector<TCommonMemory*>* attached = new std::vector<TCommonMemory*>();
    return *attached;
}

// Copies Count bytes of the view at Offset into Into: the one access to the
// view that a read in pieces makes. False when they cannot be had.
bool CopyFromView(const char* View, std::size_t Offset, char* Into, std::size_t Count) {
    std::memcpy(Into, View + Offset, Count);
    return true;
}

}  // namespace

TCommonMemory::TCommonMemory(const std::string& Name, std::int32_t Size) : FName(Name) {
    Lines.Duplicates = classes::TDuplicates::dupAccept;
    if (Size < 0) {
        FMemory = platform::TMappedView({platform::TMappingError::BadLength, 0, std::to_string(Size) + " bytes"});
        return;
    }
    const std::size_t length = shared::BlockLength(static_cast<std::size_t>(Size));

    // Opening comes first; creating only when no live block has the name.
    // After a wait that ran out, a create would only wait as long again.
    FHandle = platform::OpenMapping(FName);
    if (!FHandle && FHandle.Failure().Error != platform::TMappingError::TimedOut)
        FHandle = platform::CreateMapping(FName, length);
    // The platform refuses a block that cannot hold our layout (see MapView).
    FMemory = platform::MapView(FHandle, length);
    if (FMemory) {
        FSize = Size;
        // The open or create returned with the gate the counter needs.
        UserCount = platform::AddToCounter(FHandle, FMemory, static_cast<std::size_t>(FSize), 1).value_or(0);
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
    if (FMemory) {
        FHandle.LockGate();
        // Without the gate (another process kept it past the bound) an
        // unaligned counter is left as it is, one too high, as a killed
        // holder leaves it: better than losing another holder's update.
        if (const auto count = platform::AddToCounter(FHandle, FMemory, static_cast<std::size_t>(FSize), -1))
            UserCount = *count;
    }
    // Released whether or not others remain, and whether or not the counter
    // was updated: it never harms them, and keeping them would leak a mapping
    // and a descriptor and keep a stale block alive. The last holder's
    // release removes the block.
    platform::UnmapView(FMemory);
    platform::CloseMapping(FHandle);
}

bool TCommonMemory::Locked(const platform::TTextLock& Lock) {
    if (!Lock && FTextFailure.Error == platform::TMappingError::None) FTextFailure = Lock.Failure();
    return static_cast<bool>(Lock);
}

void TCommonMemory::Clear() {
    FText.clear();
    Lines.Clear();
    if (!FMemory) return;
    const platform::TTextLock lock = FHandle.LockText(platform::TLockKind::Exclusive);
    if (!Locked(lock)) return;
    std::memset(FMemory.Data(), 0, static_cast<std::size_t>(FSize));
}

void TCommonMemory::WriteLines() { WriteText(Lines.Text()); }

std::string TCommonMemory::ReadText() {
    if (!FMemory) {
        FText.clear();
        return FText;
    }
    const platform::TTextLock lock = FHandle.LockText(platform::TLockKind::Shared);
    // A lock not had in time reads as a failed call: the empty text.
    FText = !Locked(lock) ? std::string() : shared::TextIn(FMemory.Data(), static_cast<std::size_t>(FSize));
    return FText;
}

void TCommonMemory::WriteText(const std::string& Value) {
    FText = Value;
    if (!FMemory) return;
    const auto size = static_cast<std::size_t>(FSize);
    const std::size_t n = std::min(Value.size() + shared::kCounterBytes, size);
    const std::size_t copied = n > shared::kCounterBytes ? platform::FitCharacters(Value, n - shared::kCounterBytes) : 0;
    const platform::TTextLock lock = FHandle.LockText(platform::TLockKind::Exclusive);
    if (!Locked(lock)) return;
    std::memset(FMemory.Data(), 0, n);
    std::memcpy(FMemory.Data(), Value.data(), copied);
}

bool TCommonMemory::ReadTextInPieces(const std::function<void(std::string_view)>& Piece) {
    if (!FMemory) return false;
    const platform::TTextLock lock = FHandle.LockText(platform::TLockKind::Shared);
    if (!Locked(lock)) return false;
    const auto size = static_cast<std::size_t>(FSize);
    char piece[kTextPiece];
    for (std::size_t offset = 0; offset < size; offset += kTextPiece) {
        const std::size_t count = std::min(kTextPiece, size - offset);
        if (!CopyFromView(FMemory.Data(), offset, piece, count)) return false;
        const std::size_t length = shared::TextLengthIn(piece, count);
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
