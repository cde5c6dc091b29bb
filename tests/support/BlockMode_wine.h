#pragma once
// Which block the Windows copies of this run hold under Wine: Wine's own
// named objects (KYOYU_WINE_SHARE=0), or, by default, as Wine users run
// them, the Linux block in /dev/shm. The suites run once in each mode; a
// case that holds in one mode only says so in its table and skips in the
// other with the reason.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace testing_support {

enum class TBlockMode { Both, WineObjects, LinuxBlock };

// Read as the copies read it: only "0" keeps them on Wine's own objects.
inline TBlockMode CurrentBlockMode() {
    const char* share = std::getenv("KYOYU_WINE_SHARE");
    return share != nullptr && std::string(share) == "0" ? TBlockMode::WineObjects : TBlockMode::LinuxBlock;
}

inline bool HoldsInThisMode(TBlockMode Mode) { return Mode == TBlockMode::Both || Mode == CurrentBlockMode(); }

// kyoyu-text-lock-holder.exe (at Path) keeping the text lock of the block
// Name in this mode: the mutex "NAME/text", or the Linux block's text byte.
inline std::vector<std::string> TextLockHolder(const std::string& Path, const std::string& Name) {
    if (CurrentBlockMode() == TBlockMode::LinuxBlock) return {Path, "--linux", Name};
    return {Path, Name};
}

}  // namespace testing_support

// Skips the case, with Reason, when it does not hold in this run's mode.
#define KYOYU_ONLY_IN_MODE(Mode, Reason) \
    if (!testing_support::HoldsInThisMode(Mode)) GTEST_SKIP() << (Reason)
