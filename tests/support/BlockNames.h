#pragma once

#include <unistd.h>

#include <string>
#include <sys/stat.h>

namespace testing_support {

// A block name no other test (or test run) uses.
inline std::string FreshBlockName() {
    static int serial = 0;
    return "kyoyu_test_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
}

// A case's name for a text area of Size bytes: whether the counter after it
// is 4-aligned.
inline std::string CounterAlignment(int Size) { return Size % 4 == 0 ? "Aligned" : "Unaligned"; }

inline std::string ShmPath(const std::string& Name) { return "/dev/shm/" + Name; }

inline bool ShmExists(const std::string& Name) {
    struct stat st {};
    return stat(ShmPath(Name).c_str(), &st) == 0;
}

}  // namespace testing_support
