#pragma once
// The owner of what a system call gave, for platform's system files.
// Private to platform/.

#include <utility>

namespace platform {

// Something the system gave that must be given back once: a descriptor, a
// HANDLE, a lock, a view. TRelease gives it back, when the owner is
// destroyed or assigned over. Move-only.
template <typename TValue, typename TRelease>
class TOwned {
public:
    TOwned() = default;
    explicit TOwned(TValue Value) : FValue(std::move(Value)), FOwned(true) {}
    TOwned(TOwned&& Other) noexcept
        : FValue(std::exchange(Other.FValue, TValue())), FOwned(std::exchange(Other.FOwned, false)) {}
    TOwned& operator=(TOwned&& Other) noexcept {
        if (this != &Other) {
            Reset();
            FValue = std::exchange(Other.FValue, TValue());
            FOwned = std::exchange(Other.FOwned, false);
        }
        return *this;
    }
    TOwned(const TOwned&) = delete;
    TOwned& operator=(const TOwned&) = delete;
    ~TOwned() { Reset(); }

    explicit operator bool() const { return FOwned; }
    TValue& Get() { return FValue; }
    const TValue& Get() const { return FValue; }
    // Hands the value on to a new owner; this one owns nothing afterwards.
    TValue Release() {
        FOwned = false;
        return std::exchange(FValue, TValue());
    }
    void Reset() noexcept {
        if (std::exchange(FOwned, false)) TRelease()(std::exchange(FValue, TValue()));
    }

private:
    TValue FValue = TValue();
    bool FOwned = false;
};

}  // namespace platform
