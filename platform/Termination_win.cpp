// Requests to stop are the console's control events: Ctrl+C, Ctrl+Break,
// the console window closing, logging off and shutting down. The handler
// runs on a thread of its own; it never ends the process itself but sets an
// event, which WaitForRelease or an event loop waits for, so the holder
// leaves through its destructor. `hold` also ends when standard input closes
// (a pipe or a console alike). A program without a console (the window)
// gets none of these events; the system asks its windows instead.

#include "Termination.h"

#include <windows.h>

#include <cstdlib>

namespace platform {
namespace {

// Set by the handler: the program is asked to leave.
HANDLE stopRequested = nullptr;
// Set at exit, after the holder has detached.
HANDLE detached = nullptr;
// The handler holds it shared for as long as it uses the two events; exit
// takes it exclusive to close them, so a handler still running (or one the
// system starts later, on its own thread) never meets a closed handle.
SRWLOCK eventsInUse = SRWLOCK_INIT;
bool eventsClosed = false;

// After the handler returns from these, the system ends the process at
// once; waiting lets the main thread detach first. Windows itself gives a
// closing console about five seconds.
constexpr DWORD kDetachGrace = 5000;

BOOL WINAPI OnControl(DWORD Event) {
    AcquireSRWLockShared(&eventsInUse);
    if (!eventsClosed) {
        SetEvent(stopRequested);
        if (Event == CTRL_CLOSE_EVENT || Event == CTRL_LOGOFF_EVENT || Event == CTRL_SHUTDOWN_EVENT)
            WaitForSingleObject(detached, kDetachGrace);
    }
    ReleaseSRWLockShared(&eventsInUse);
    return TRUE;
}

// Destructors of main's objects, and the holders' own exit handler, have run
// by now: a handler waiting for the detach is let go, then the events close
// once no handler uses them.
void SignalDetachedAndClose() {
    SetEvent(detached);
    AcquireSRWLockExclusive(&eventsInUse);
    eventsClosed = true;
    CloseHandle(stopRequested);
    CloseHandle(detached);
    stopRequested = nullptr;
    detached = nullptr;
    ReleaseSRWLockExclusive(&eventsInUse);
}

// Reads standard input away until it ends (end of file, a broken pipe, a
// closed console), then sets the event it was given and closes it: the
// waiter has its own handle to the same event.
DWORD WINAPI DrainInput(LPVOID Ended) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char discard[256];
    DWORD got = 0;
    while (input != nullptr && input != INVALID_HANDLE_VALUE && ReadFile(input, discard, sizeof discard, &got, nullptr) &&
           got > 0) {
    }
    SetEvent(static_cast<HANDLE>(Ended));
    CloseHandle(static_cast<HANDLE>(Ended));
    return 0;
}

}  // namespace

void DeferTermination() {
    stopRequested = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    detached = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Registered before any holder attaches, so it runs after their exit
    // handler.
    std::atexit(SignalDetachedAndClose);
    SetConsoleCtrlHandler(OnControl, TRUE);
}

void WaitForRelease() {
    const HANDLE inputEnded = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // The reader may stay blocked in ReadFile after a stop request, until the
    // process's exit ends it; it gets a handle of its own to the event.
    HANDLE readersEnded = nullptr;
    const HANDLE process = GetCurrentProcess();
    HANDLE reader = nullptr;
    if (inputEnded != nullptr &&
        DuplicateHandle(process, inputEnded, process, &readersEnded, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        reader = CreateThread(nullptr, 0, DrainInput, readersEnded, 0, nullptr);
        if (reader == nullptr) CloseHandle(readersEnded);
    }
    if (reader == nullptr && inputEnded != nullptr) SetEvent(inputEnded);
    const HANDLE events[2] = {stopRequested, inputEnded};
    WaitForMultipleObjects(2, events, FALSE, INFINITE);
    if (reader != nullptr) CloseHandle(reader);
    if (inputEnded != nullptr) CloseHandle(inputEnded);
}

std::intptr_t StopRequestWaitable() {
    return stopRequested != nullptr ? reinterpret_cast<std::intptr_t>(stopRequested) : kNoStopWaitable;
}

bool TakeStopRequest() {
    if (stopRequested == nullptr || WaitForSingleObject(stopRequested, 0) != WAIT_OBJECT_0) return false;
    ResetEvent(stopRequested);
    return true;
}

}  // namespace platform
