#pragma once
// What this process may do that a test needs, tried rather than guessed from
// its user id: root of a user namespace of its own (unshare -r) is uid 0
// and still cannot give a file to a user outside it.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace testing_support {

// The user that the tests give a file to, "nobody" on Debian.
inline constexpr uid_t AnotherUser = 65534;

// Whether a file made here can be given to AnotherUser (a file of another
// user under a block's name). Tried on a scratch file in /dev/shm, where the
// tests make theirs.
inline bool CanGiveFilesAway() {
    std::string path = "/dev/shm/kyoyu_test_owner_XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) return false;
    const bool given = fchown(fd, AnotherUser, static_cast<gid_t>(-1)) == 0;
    close(fd);
    unlink(path.c_str());
    return given;
}

}  // namespace testing_support
