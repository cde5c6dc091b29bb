#include "CommonMemory.h"

#include <algorithm>
#include <cstring>

#include "BlockLayout.h"

namespace {

bool IsUtf8Continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Where to cut `value` so that at most `room` bytes remain without splitting a
// UTF-8 sequence: a cut inside one moves to before its lead byte.
std::size_t CutPoint(const std::string& value, std::size_t room) {
    if (value.size() <= room) return value.size();
    std::size_t cut = room;
    // A sequence is at most four bytes, so look back no more than three.
    for (int steps = 0; steps < 3 && cut > 0 && IsUtf8Continuation(value[cut]); ++steps) --cut;
    return IsUtf8Continuation(value[cut]) ? room : cut;
}

}  // namespace

TCommonMemory::TCommonMemory(const std::string& Name, std::int32_t Size) : FName(Name) {
    Lines.Duplicates = platform::TDuplicates::dupAccept;
    if (Size < 0) return;
    const std::size_t length = shared::BlockLength(static_cast<std::size_t>(Size));

    // Opening comes first; creating only when no live block has the name.
    FHandle = platform::OpenFileMapping(FName);
    if (!FHandle) FHandle = platform::CreateFileMapping(FName, length);
    // A block of another length is left unmapped: shorter would fault past its
    // end, longer belongs to holders whose text our counter would overwrite.
    if (FHandle && FHandle.Length() == length) FMemory = platform::MapViewOfFile(FHandle);
    if (FMemory) {
        FSize = Size;
        UserCount = shared::ReadCounter(FMemory.Data(), static_cast<std::size_t>(FSize)) + 1;
        shared::WriteCounter(FMemory.Data(), static_cast<std::size_t>(FSize), UserCount);
    }
    // The gate, taken by the open or create, kept the counter update in order
    // with every other attach and detach.
    FHandle.ReleaseGate();
}

TCommonMemory::~TCommonMemory() {
    FHandle.LockGate();
    if (FMemory) {
        const auto size = static_cast<std::size_t>(FSize);
        UserCount = shared::ReadCounter(FMemory.Data(), size) - 1;
        shared::WriteCounter(FMemory.Data(), size, UserCount);
    }
    // Released whether or not others remain: it never harms them, and keeping
    // them would leak a mapping and a descriptor and keep a stale block alive.
    platform::UnmapViewOfFile(FMemory);
    platform::CloseHandle(FHandle);
}

void TCommonMemory::Clear() {
    FText.clear();
    Lines.Clear();
    if (!FMemory) return;
    const platform::TTextLock lock = FHandle.LockText(platform::TLockKind::Exclusive);
    std::memset(FMemory.Data(), 0, static_cast<std::size_t>(FSize));
}

void TCommonMemory::WriteLines() { WriteText(Lines.Text()); }

std::string TCommonMemory::ReadText() {
    if (!FMemory) {
        FText.clear();
        return FText;
    }
    const platform::TTextLock lock = FHandle.LockText(platform::TLockKind::Shared);
    FText = shared::TextIn(FMemory.Data(), static_cast<std::size_t>(FSize));
    return FText;
}

void TCommonMemory::WriteText(const std::string& Value) {
    FText = Value;
    if (!FMemory) return;
    const auto size = static_cast<std::size_t>(FSize);
    const std::size_t n = std::min(Value.size() + shared::kCounterBytes, size);
    const std::size_t copied = n > shared::kCounterBytes ? CutPoint(Value, n - shared::kCounterBytes) : 0;
    const platform::TTextLock lock = FHandle.LockText(platform::TLockKind::Exclusive);
    std::memset(FMemory.Data(), 0, n);
    std::memcpy(FMemory.Data(), Value.data(), copied);
}
