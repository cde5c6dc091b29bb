// Requests to stop are the console's control events: Ctrl+C, Ctrl+Break,
// the console window closing, logging off and shutting down. The handler
// runs on a thread of its own; it never ends the process itself but sets an
// event, which an event loop waits for, and wakes WaitForRelease, so the
// holder leaves through its destructor. `hold` also ends when standard input closes
// (a pipe or a file; a console is not read, see Termination.h). A program
// without a console (the window) gets none of these events on Windows; the
// system asks its windows instead.
// Under Wine a SIGINT is Ctrl+C, which ntdll hands to the control handlers
// only when the process parameters name a console: a program with none
// names one that is no handle, so that a SIGINT asks the window to leave as
// it asks `hold` (the console calls it does not make would merely fail). A
// program it starts is not given that name (NamesStandInConsole).
//
// WaitForRelease waits on a condition variable, not on the events: Wine
// waits for one inside the process (a futex), where a wait on an event is a
// request to the wineserver that never returns once the wineserver is gone
// (killed). So a Wine `hold` still sees its input end then; it cannot detach
// without the wineserver, and Wine ends the process at its next request.
// The reader is a thread, and under Wine a thread runs only once the
// wineserver has let it start: the watch is said to be in place only once
// the reader runs, so that a wineserver killed after `hold` printed its
// number cannot leave it without one, waiting for ever.

#include "Termination.h"
#include "TerminationSystem.h"
#include "Termination_win.h"

#include <windows.h>
#include <winternl.h>

#include <cstdint>
#include <cstdlib>

namespace platform {
namespace {

// Set by the handler: the program is asked to leave.
HANDLE stopRequested = nullptr;
// Whether TakeWineInterruptsWithoutConsole named the stand-in console.
bool standInNamed = false;
// Set at exit, after the holder has detached.
HANDLE detached = nullptr;
// The handler holds it shared for as long as it uses the two events; exit
// takes it exclusive to close them, so a handler still running (or one the
// system starts later, on its own thread) never meets a closed handle.
SRWLOCK eventsInUse = SRWLOCK_INIT;
bool eventsClosed = false;

// Set, once, when `hold` is to leave: a stop request or the end of input;
// and once the reader of standard input runs. Both under releaseLock, both
// wake `released`.
SRWLOCK releaseLock = SRWLOCK_INIT;
CONDITION_VARIABLE released = CONDITION_VARIABLE_INIT;
bool releaseDue = false;
bool readerRuns = false;

void SetAndWake(bool& Flag) {
    AcquireSRWLockExclusive(&releaseLock);
    Flag = true;
    ReleaseSRWLockExclusive(&releaseLock);
    WakeAllConditionVariable(&released);
}

void Release() { SetAndWake(releaseDue); }

// Waits until Flag or releaseDue is set.
void AwaitFlagOrRelease(const bool& Flag) {
    AcquireSRWLockExclusive(&releaseLock);
    while (!Flag && !releaseDue) SleepConditionVariableSRW(&released, &releaseLock, INFINITE, 0);
    ReleaseSRWLockExclusive(&releaseLock);
}

// After the handler returns from these, the system ends the process at
// once; waiting lets the main thread detach first. Windows itself gives a
// closing console about five seconds.
constexpr DWORD kDetachGrace = 5000;

BOOL WINAPI OnControl(DWORD Event) {
    AcquireSRWLockShared(&eventsInUse);
    if (!eventsClosed) {
        SetEvent(stopRequested);
        Release();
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

// Reads standard input, never a console, away until it ends (end of file,
// a broken pipe), then releases the waiter. Under Wine the reads go to the
// pipe itself, and so does the release: nothing here needs the wineserver.
DWORD WINAPI DrainInput(LPVOID) {
    SetAndWake(readerRuns);
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char discard[256];
    DWORD got = 0;
    while (input != nullptr && input != INVALID_HANDLE_VALUE && ReadFile(input, discard, sizeof discard, &got, nullptr) &&
           got > 0) {
    }
    Release();
    return 0;
}

// Under Wine, for a program without a console: see the top. The console's
// handle is the first field after the parameters' 16 bytes of sizes and
// flags, on both machines.
void TakeWineInterruptsWithoutConsole() {
    using TCurrentPeb = PEB*(WINAPI*)();
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr || GetProcAddress(ntdll, "wine_get_version") == nullptr) return;
    const auto currentPeb =
        reinterpret_cast<TCurrentPeb>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetCurrentPeb")));
    if (currentPeb == nullptr) return;
    RTL_USER_PROCESS_PARAMETERS* parameters = currentPeb()->ProcessParameters;
    if (parameters->Reserved2[0] != nullptr) return;
    // Far above any handle Wine gives, and none of the small values by
    // which kernelbase asks for a console of a kind.
    parameters->Reserved2[0] = reinterpret_cast<void*>(std::intptr_t(0x7ffffff0));
    standInNamed = true;
}

}  // namespace

void DeferTermination() {
    stopRequested = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    detached = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Registered before any holder attaches, so it runs after their exit
    // handler.
    std::atexit(SignalDetachedAndClose);
    SetConsoleCtrlHandler(OnControl, TRUE);
    TakeWineInterruptsWithoutConsole();
}

bool NamesStandInConsole() { return standInNamed; }

bool InputIsATerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

void StartReleaseWatch(bool WatchInput) {
    if (!WatchInput) return;
    // The reader may stay blocked in ReadFile after a stop request, until the
    // process's exit ends it.
    const HANDLE reader = CreateThread(nullptr, 0, DrainInput, nullptr, 0, nullptr);
    if (reader == nullptr) {
        Release();
        return;
    }
    AwaitFlagOrRelease(readerRuns);
    CloseHandle(reader);
}

void AwaitRelease(bool) { AwaitFlagOrRelease(releaseDue); }

// The same condition variable as WaitForRelease's, which the handler wakes;
// a wake-up for nothing only makes the next look come sooner.
bool WaitForStopRequest(std::uint32_t Milliseconds) {
    AcquireSRWLockExclusive(&releaseLock);
    if (!releaseDue) SleepConditionVariableSRW(&released, &releaseLock, Milliseconds, 0);
    const bool due = releaseDue;
    ReleaseSRWLockExclusive(&releaseLock);
    return due;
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
