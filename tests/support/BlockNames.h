#pragma once

#include <unistd.h>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>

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

// Every byte of the file under the name (none when there is none).
inline std::string ShmBytes(const std::string& Name) {
    std::ifstream file(ShmPath(Name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline bool ShmExists(const std::string& Name) {
    struct stat st {};
    return stat(ShmPath(Name).c_str(), &st) == 0;
}

}  // namespace testing_support
