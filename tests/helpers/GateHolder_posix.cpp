// A process that takes a block's gate, the OFD write lock the POSIX layer
// holds around the update of an unaligned counter, and keeps it, as a holder
// stopped in the middle of an update would: it prints "held" once it has it,
// and lets go when its stdin closes.
//   kyoyu-gate-holder NAME

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const int fd = open(("/dev/shm/" + std::string(argv[1])).c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // The gate byte of BlockFile_posix.cpp.
    lock.l_start = 1LL << 40;
    lock.l_len = 1;
    if (fd < 0 || fcntl(fd, F_OFD_SETLKW, &lock) != 0) return 1;
    std::puts("held");
    std::fflush(stdout);
    char discard[64];
    while (read(STDIN_FILENO, discard, sizeof discard) > 0) {
    }
    return 0;
}
