// A process that takes a block's text lock and keeps it: it prints "held"
// once it has it, and lets go when its stdin closes. Killed instead, it
// leaves the lock as a holder killed in the middle of a copy; stopped, as
// one stopped there.
//   kyoyu-text-lock-holder.exe NAME          the block's mutex "NAME/text",
//                                            as on Windows
//   kyoyu-text-lock-holder.exe --linux NAME  under Wine, the Linux block's
//                                            text byte in /dev/shm/NAME

#include <windows.h>

#include <string>

namespace {

// The text byte of the Linux block (see BlockFile_posix.cpp).
constexpr DWORDLONG kTextByte = (1ULL << 40) + 3;

bool LockLinuxText(const std::string& Name) {
    const std::string path = "Z:\\dev\\shm\\" + Name;
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(kTextByte);
    at.OffsetHigh = static_cast<DWORD>(kTextByte >> 32);
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at);
}

// The mutex, owned; null when it could not be had.
HANDLE LockMutex(const std::string& Name) {
    // The block's mutex is named after the block (see KernelMapping_win.cpp).
    const HANDLE mutex = CreateMutexA(nullptr, FALSE, (Name + "/text").c_str());
    if (mutex == nullptr || WaitForSingleObject(mutex, INFINITE) == WAIT_FAILED) return nullptr;
    return mutex;
}

}  // namespace

int main(int argc, char** argv) {
    const bool linux = argc == 3 && std::string(argv[1]) == "--linux";
    if (argc != 2 && !linux) return 2;
    const HANDLE mutex = linux ? nullptr : LockMutex(argv[1]);
    if (linux ? !LockLinuxText(argv[2]) : mutex == nullptr) return 1;
    // Straight to the handle: the C runtime's text mode would end the line in CR LF.
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &written, nullptr);
    char discard[64];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), discard, sizeof discard, &got, nullptr) && got > 0) {
    }
    // A mutex is handed on; the file's lock goes with the process.
    if (mutex != nullptr) ReleaseMutex(mutex);
    return 0;
}
