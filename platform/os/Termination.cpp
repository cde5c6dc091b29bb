// The start of every program, and what a wait for a release is, the same
// on every system.
#include "Termination.h"

#include "Messages.h"
#include "StandardStreams.h"
#include "TerminationSystem.h"

namespace platform {

void StartProgram() {
    // Before the process opens anything: a closed standard stream must not be
    // taken by a file the program or its system opens.
    OpenClosedStandardStreams();
    // Before anything is said or converted, and after the streams: taking it
    // may open the locale's files.
    TakeUserLocale();
    // Before any thread: threads take the signal mask they are made with, and
    // must leave the stop requests to the thread that waits for them.
    DeferTermination();
}

void WaitForRelease(const std::function<void()>& Ready) {
    const bool watchInput = !InputIsATerminal();
    StartReleaseWatch(watchInput);
    Ready();
    AwaitRelease(watchInput);
}

}  // namespace platform
