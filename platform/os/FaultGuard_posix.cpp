// The fault guard on POSIX: a page past the end of a mapped file raises
// SIGBUS on the thread that touched it. One handler, installed with the first
// guarded access, jumps back out of an access that is armed on this thread
// and touched its own range; any other SIGBUS, a SIGBUS another process or
// this one sent (si_code says so: no fault has an address then) included,
// goes to the handler before ours, or takes the default action as if ours
// were not there.

#include "FaultGuard.h"

#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <mutex>

namespace platform {
namespace {

struct TArmed {
    sigjmp_buf Back;
    std::uintptr_t From = 0;
    std::uintptr_t To = 0;
    TAtFault AtFault;
};

// A fault of an access: the kernel's own codes, which are positive and
// below SI_KERNEL; kill, sigqueue and tgkill give SI_USER, SI_QUEUE and
// SI_TKILL (0 and below).
bool MadeByAnAccess(const siginfo_t* Info) { return Info->si_code > 0 && Info->si_code < SI_KERNEL; }

// A global because the signal handler has no other way to find the guard
// that armed it; per thread, because a fault is its own thread's.
thread_local TArmed* armed = nullptr;
struct sigaction before {};

void OnBusError(int Signal, siginfo_t* Info, void* Context) {
    TArmed* const access = armed;
    const bool fault = MadeByAnAccess(Info);
    const auto at = reinterpret_cast<std::uintptr_t>(Info->si_addr);
    if (fault && access != nullptr && at >= access->From && at < access->To) {
        if (access->AtFault.Look != nullptr) access->AtFault.Look(access->AtFault.Context);
        siglongjmp(access->Back, 1);
    }
    if ((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction != nullptr) {
        before.sa_sigaction(Signal, Info, Context);
        return;
    }
    if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
        before.sa_handler(Signal);
        return;
    }
    // A sent signal that the program ignored before us is ignored still.
    if (!fault && before.sa_handler == SIG_IGN) return;
    // The default action: a fault comes again on return, and kills; a sent
    // signal does not, so it is raised again (not blocked: see Install).
    signal(SIGBUS, SIG_DFL);
    if (!fault) raise(SIGBUS);
}

void Install() {
    struct sigaction ours {};
    ours.sa_sigaction = OnBusError;
    // Not blocked while ours runs, so that a jump out of it leaves the mask
    // as it was without a system call to restore it.
    ours.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&ours.sa_mask);
    sigaction(SIGBUS, &ours, &before);
}

}  // namespace

bool RunGuarded(const void* Data, std::size_t Length, void (*Access)(void* Context), void* Context,
                TAtFault AtFault) noexcept {
    static std::once_flag installed;
    std::call_once(installed, Install);
    TArmed access;
    access.From = reinterpret_cast<std::uintptr_t>(Data);
    access.To = access.From + Length;
    access.AtFault = AtFault;
    TArmed* const outer = armed;
    // No mask saved: the handler changes none (see Install).
    if (sigsetjmp(access.Back, 0) != 0) {
        armed = outer;
        return false;
    }
    armed = &access;
    Access(Context);
    armed = outer;
    return true;
}

}  // namespace platform
