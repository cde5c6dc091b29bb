#pragma once
// What the neutral NamedMapping.cpp and each system's named mappings give
// each other: the holding a handle keeps, the wait bound and the words a
// system has for a failure. Private to platform/.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "NamedMapping.h"
#include "Result.h"

namespace platform {

// The longest any call waits for another process.
constexpr std::chrono::milliseconds kWaitBound(1000);

// One deadline for all the waits of one call, started by its first wait.
// An impatient one has passed already: its waits try once.
class TDeadline {
public:
    TDeadline() = default;
    explicit TDeadline(bool Patient) : FPatient(Patient) {}

    bool Passed() {
        if (!FPatient) return true;
        const auto now = std::chrono::steady_clock::now();
        if (!FAt) FAt = now + kWaitBound;
        return now >= *FAt;
    }
    // What is left of the bound, for a system call that waits itself.
    std::chrono::milliseconds Left() {
        if (Passed()) return std::chrono::milliseconds(0);
        return std::chrono::duration_cast<std::chrono::milliseconds>(*FAt - std::chrono::steady_clock::now());
    }

private:
    bool FPatient = true;
    std::optional<std::chrono::steady_clock::time_point> FAt;
};

// The refusal when nothing is under the name, as each kind of block shows
// its name.
inline TMappingFailure NoBlock(const std::string& Shown) {
    return Fail(TMappingError::NotFound, 0, "no block %1", Shown);
}

// The longest pause between two tries of a wait for another process.
constexpr std::chrono::microseconds kLongestPause(5000);

// The pauses between the tries of one wait for another process: short at
// first, so that a short wait is over soon, and doubled each time up to
// Longest, so that a loaded machine is not spun on.
class TPauses {
public:
    explicit TPauses(std::chrono::microseconds Longest = kLongestPause) : FLongest(Longest) {}

    void Pause() {
        std::this_thread::sleep_for(FPause);
        FPause = std::min(FPause * 2, FLongest);
    }

private:
    std::chrono::microseconds FPause{50};
    std::chrono::microseconds FLongest;
};

// What a holder holds of its system's. Each kind of block (the Linux block,
// LinuxBlock.cpp; the Windows kernel's mapping, KernelMapping_win.cpp) is a
// class of its own; destroying one leaves the block (and gives back the
// gate if it is held).
class THolding {
public:
    THolding() = default;
    THolding(const THolding&) = delete;
    THolding& operator=(const THolding&) = delete;
    virtual ~THolding() = default;

    // Whether the counter's update needs the gate (see LockGate).
    virtual bool GateNeeded() const = 0;
    // Waits until Deadline for the gate; TimedOut when it ran out.
    virtual TResult<void> LockGate(TDeadline& Deadline) = 0;
    virtual void UnlockGate() noexcept = 0;
    virtual TResult<void> LockText(TLockKind Kind, TDeadline& Deadline) = 0;
    virtual void UnlockText() noexcept = 0;
    // The first Length bytes mapped, when the block can hold them by its
    // kind's length rule.
    virtual TResult<char*> Map(std::size_t Length) = 0;
    // Makes the pages of the first Count bytes there (see ReserveText);
    // nothing where the system committed them with the block.
    virtual TResult<void> Reserve(std::size_t /*Count*/) { return {}; }
    // Gives the pages of the first Count bytes back, so that they read as
    // zeros: false where the system cannot, and the caller writes zeros.
    virtual TResult<bool> GiveBack(std::size_t /*Count*/) { return false; }
    // Looks, at a fault under AccessView and in its handler (so only calls
    // safe there), at what Faulted needs to tell why.
    virtual void AtFault() noexcept {}
    // Why a page of the view faulted under AccessView.
    virtual TMappingFailure Faulted() {
        return Fail(TMappingError::SystemError, 0, "a page of the block could not be read or written");
    }
    // Leaves the block now, for CloseMapping: the failure when what the
    // last holder removes stayed behind. Patient as the handle's waits are
    // (see TMappingHandle::FStalled). Destroying the holding afterwards has
    // nothing left to do.
    virtual TResult<void> Leave(bool /*Patient*/) noexcept { return {}; }

    // What the user should know of where the block lives (the route's).
    std::string Remark;
    bool GateHeld = false;
};

// The system's own words for a TMappingFailure's SystemCode, in the user's
// language; and in English, for DescribeFailure.
std::string SystemWords(int SystemCode);
std::string EnglishSystemWords(int SystemCode);

}  // namespace platform
