// The program shares our console, so its control events reach it as they
// reach us. Its command line is quoted by the rule CommandLineToArgvW and
// the C runtime read it back with. It runs in a job that ends it, and every
// process it starts, if we are ended first, so that none outlives us: under
// Wine a SIGTERM ends us at once, with no code of ours run, and they would
// go on mapping blocks that nothing holds any more. The wait is for the whole
// job, told by its completion port when no process is left in it: a
// launcher that starts the game and ends at once is not the end of the
// game's run (nor is a lost message a hang: the job's count of processes is
// looked at too). Where no port can be tied to the job, the wait is for the
// program alone, and what it left running is let go.

#include "ChildProgram.h"

#include <windows.h>

#include "Messages.h"
#include "NamedMappingSystem.h"
#include "OwnedHandle_win.h"
#include "Termination_win.h"
#include "WideText_win.h"

namespace platform {
namespace {

// How long a wait for the job's word lasts before its count is looked at.
constexpr DWORD kJobLook = 200;

// One argument as the command line holds it: quoted when it has a space, a
// tab or a quote, or is empty; a backslash run is doubled only before a quote.
std::wstring Quoted(const std::wstring& Argument) {
    if (!Argument.empty() && Argument.find_first_of(L" \t\"") == std::wstring::npos) return Argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t character : Argument) {
        if (character == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(character == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += character;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

}  // namespace

TResult<int> RunProgram(const std::vector<std::string>& Arguments) {
    std::wstring commandLine;
    for (const std::string& argument : Arguments) {
        if (!commandLine.empty()) commandLine += L' ';
        commandLine += Quoted(WideFromAnsi(argument));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    const TOwnedHandle job = Owned(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // A process it starts may still leave the job when it asks to, as it may
    // without the job.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    const bool endsWithUs =
        job && SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    const TOwnedHandle port = Owned(endsWithUs ? CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1) : nullptr);
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT told{job.Get(), port.Get()};
    const bool jobTells = port && SetInformationJobObject(job.Get(), JobObjectAssociateCompletionPortInformation, &told,
                                                          sizeof told);
    // A bridge without a console of its own (it names only a stand-in, see
    // NamesStandInConsole) gives its program none either, and its own
    // standard handles.
    DWORD flags = CREATE_SUSPENDED;
    if (NamesStandInConsole()) {
        flags |= DETACHED_PROCESS;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    // Suspended until it is in the job, so that no process it starts escapes it.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup,
                        &started)) {
        // Read before the lookup below, which may make system calls of its own.
        const int code = static_cast<int>(GetLastError());
        return Fail(TFailureKind::SystemError, 0, "cannot start %1: %2", Arguments.front(), SystemWords(code));
    }
    const TOwnedHandle process = Owned(started.hProcess);
    const TOwnedHandle thread = Owned(started.hThread);
    // A system that refuses a job inside ours (before Windows 8) runs it outside.
    const bool inJob = endsWithUs && AssignProcessToJobObject(job.Get(), process.Get());
    ResumeThread(thread.Get());
    WaitForSingleObject(process.Get(), INFINITE);
    // The port's message may be lost (a full port, a system that never
    // posts it): each wait for it is short, and a job whose count of
    // processes says none is left is done all the same.
    for (bool left = inJob && jobTells; left;) {
        DWORD message = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* detail = nullptr;
        if (GetQueuedCompletionStatus(port.Get(), &message, &key, &detail, kJobLook)) {
            left = message != JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO;
            continue;
        }
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION counts{};
        left = GetLastError() == WAIT_TIMEOUT &&
               QueryInformationJobObject(job.Get(), JobObjectBasicAccountingInformation, &counts, sizeof counts,
                                         nullptr) &&
               counts.ActiveProcesses != 0;
    }
    // Not waited for, what the program started and left running outlives an
    // orderly end, as it would without the job.
    if (inJob && !jobTells) {
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
        SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    DWORD status = 0;
    if (!GetExitCodeProcess(process.Get(), &status)) return 1;
    return static_cast<int>(status);
}

}  // namespace platform
