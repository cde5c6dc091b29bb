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

inline std::string ShmPath(const std::string& Name) { return "/dev/shm/" + Name; }

inline bool ShmExists(const std::string& Name) {
    struct stat st {};
    return stat(ShmPath(Name).c_str(), &st) == 0;
}

}  // namespace testing_support
