#include "CommonMemory.h"

#include <algorithm>
#include <cstring>

#include "BlockLayout.h"
#include "platform/CodePage.h"

TCommonMemory::TCommonMemory(const std::string& Name, std::int32_t Size) : FName(Name) {
    Lines.Duplicates = platform::TDuplicates::dupAccept;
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
        UserCount = platform::AddToCounter(FMemory, static_cast<std::size_t>(FSize), 1);
    }
    // The gate, taken by the open or create, kept the counter update in order
    // with every other attach and detach.
    FHandle.ReleaseGate();
}

TCommonMemory::~TCommonMemory() {
    FHandle.LockGate();
    if (FMemory) {
        UserCount = platform::AddToCounter(FMemory, static_cast<std::size_t>(FSize), -1);
    }
    // Released whether or not others remain: it never harms them, and keeping
    // them would leak a mapping and a descriptor and keep a stale block alive.
    platform::UnmapView(FMemory);
    platform::CloseMapping(FHandle);
}

void TCommonMemory::Clear() {
    FText.clear();
    Lines.Clear();
    if (!FMemory) return;
    const platform::TTextLock lock = FHandle.LockText(platform::TLockKind::Exclusive);
    if (!lock) return;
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
    FText = !lock ? std::string() : shared::TextIn(FMemory.Data(), static_cast<std::size_t>(FSize));
    return FText;
}

void TCommonMemory::WriteText(const std::string& Value) {
    FText = Value;
    if (!FMemory) return;
    const auto size = static_cast<std::size_t>(FSize);
    const std::size_t n = std::min(Value.size() + shared::kCounterBytes, size);
    const std::size_t copied = n > shared::kCounterBytes ? platform::FitCharacters(Value, n - shared::kCounterBytes) : 0;
    const platform::TTextLock lock = FHandle.LockText(platform::TLockKind::Exclusive);
    if (!lock) return;
    std::memset(FMemory.Data(), 0, n);
    std::memcpy(FMemory.Data(), Value.data(), copied);
}
