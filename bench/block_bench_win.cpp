// Costs of the shared block on Windows (run under Wine here), next to the
// bare kernel calls for the same job. Google Benchmark has no MinGW build on
// this system, so a small harness of its own measures: each case runs in
// batches of about 50 ms, the cases take turns over several rounds, and the
// median per round is reported with its ratio to the case's baseline, all
// within one run.
//
//   kyoyu-block-bench-win.exe [ROUNDS]
//   kyoyu-block-bench-win.exe --once CASE COUNT
//
// The second form runs one case (attach, plain-attach, create, plain-create,
// text, plain-text) COUNT times, untimed, after printing the thread's id in
// hex: bench/wine-requests.sh counts the wineserver's requests from that
// thread.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shared/BlockLayout.h"
#include "shared/CommonMemory.h"

namespace {

using TClock = std::chrono::steady_clock;

constexpr std::int32_t kAttachSize = 1024;
// 1 KiB of text needs room for its four terminating zero bytes.
constexpr std::int32_t kTextArea = 2048;
constexpr std::size_t kTextBytes = 1024;
constexpr auto kBatchTime = std::chrono::milliseconds(50);

std::string NameFor(const char* Tag) { return "kyoyu-bench-" + std::to_string(GetCurrentProcessId()) + "-" + Tag; }

std::string Text1K() {
    std::string text(kTextBytes, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
    return text;
}

void Require(bool Condition, const char* What) {
    if (!Condition) {
        std::fprintf(stderr, "benchmark check failed: %s\n", What);
        std::exit(1);
    }
}

// One measured case: Setup runs before the round's batch and Run once per
// iteration; the state Setup makes lives until the batch ends.
struct TCase {
    std::string Key;
    std::string Label;
    std::string Baseline;  // the Label of the case it is compared with; empty for a baseline
    std::function<std::function<void()>()> Setup;
    std::vector<double> Nanoseconds;
};

double MeasureBatch(TCase& Case) {
    const std::function<void()> run = Case.Setup();
    std::size_t iterations = 0;
    const auto started = TClock::now();
    auto now = started;
    do {
        for (int i = 0; i < 16; ++i) run();
        iterations += 16;
        now = TClock::now();
    } while (now - started < kBatchTime);
    return std::chrono::duration<double, std::nano>(now - started).count() / static_cast<double>(iterations);
}

double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    return Values[Values.size() / 2];
}

// --- Attach and detach --------------------------------------------------

// A second holder keeps the block alive, as another copy of the program
// would, so each iteration opens it rather than creating it.
std::function<void()> HolderAttachDetach() {
    const std::string name = NameFor("attach");
    auto keeper = std::make_shared<TCommonMemory>(name, kAttachSize);
    Require(keeper->UserCount == 1, "the keeper attaches");
    return [keeper, name] {
        TCommonMemory memory(name, kAttachSize);
        Require(memory.UserCount == 2, "a holder counts itself in");
    };
}

std::function<void()> PlainAttachDetach() {
    const std::string name = NameFor("plain-attach");
    const HANDLE keeper =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kAttachSize + 4, name.c_str());
    Require(keeper != nullptr, "the keeper's mapping");
    std::shared_ptr<void> keep(keeper, CloseHandle);
    return [keep, name] {
        const HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name.c_str());
        void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
        Require(view != nullptr, "the plain view");
        UnmapViewOfFile(view);
        CloseHandle(mapping);
    };
}

// The only holder: every iteration creates the block and the kernel discards it.
std::function<void()> HolderCreateDiscard() {
    const std::string name = NameFor("create");
    return [name] {
        TCommonMemory memory(name, kAttachSize);
        Require(memory.UserCount == 1, "a new block starts from zero");
    };
}

std::function<void()> PlainCreateDiscard() {
    const std::string name = NameFor("plain-create");
    return [name] {
        const HANDLE mapping =
            CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kAttachSize + 4, name.c_str());
        void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0);
        Require(view != nullptr, "the plain view");
        UnmapViewOfFile(view);
        CloseHandle(mapping);
    };
}

// --- Write and read 1 KiB -----------------------------------------------

std::function<void()> HolderWriteRead() {
    const std::string name = NameFor("text");
    auto writer = std::make_shared<TCommonMemory>(name, kTextArea);
    auto reader = std::make_shared<TCommonMemory>(name, kTextArea);
    const std::string text = Text1K();
    return [writer, reader, text] {
        writer->WriteText(text);
        Require(reader->ReadText().size() == kTextBytes, "the text arrives whole");
    };
}

// The same bytes with plain copies into and out of a bare view, no lock.
std::function<void()> PlainWriteRead() {
    const std::string name = NameFor("plain-text");
    const HANDLE mapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kTextArea + 4, name.c_str());
    char* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    Require(view != nullptr, "the plain view");
    std::shared_ptr<char> keep(view, [mapping](char* Data) {
        UnmapViewOfFile(Data);
        CloseHandle(mapping);
    });
    const std::string text = Text1K();
    return [keep, text] {
        char* data = keep.get();
        std::memset(data, 0, text.size() + shared::kCounterBytes);
        std::memcpy(data, text.data(), text.size());
        Require(shared::TextIn(data, kTextArea).size() == kTextBytes, "the text arrives whole");
    };
}

}  // namespace

// Runs one case Count times without timing it, for a count of its requests.
int RunOnce(std::vector<TCase>& Cases, const std::string& Key, long Count) {
    const auto found = std::find_if(Cases.begin(), Cases.end(), [&](const TCase& c) { return c.Key == Key; });
    if (found == Cases.end()) {
        std::fprintf(stderr, "no case %s\n", Key.c_str());
        return 2;
    }
    const std::function<void()> run = found->Setup();
    std::printf("%04lx\n", GetCurrentThreadId());
    std::fflush(stdout);
    for (long i = 0; i < Count; ++i) run();
    return 0;
}

int main(int argc, char** argv) {
    std::vector<TCase> cases = {
        {"attach", "attach+detach, block held by another: TCommonMemory", "attach+detach, block held by another: plain", HolderAttachDetach, {}},
        {"plain-attach", "attach+detach, block held by another: plain", "", PlainAttachDetach, {}},
        {"create", "create+discard, only holder: TCommonMemory", "create+discard, only holder: plain", HolderCreateDiscard, {}},
        {"plain-create", "create+discard, only holder: plain", "", PlainCreateDiscard, {}},
        {"text", "write+read 1 KiB: TCommonMemory", "write+read 1 KiB: plain", HolderWriteRead, {}},
        {"plain-text", "write+read 1 KiB: plain", "", PlainWriteRead, {}},
    };
    if (argc == 4 && std::strcmp(argv[1], "--once") == 0) return RunOnce(cases, argv[2], std::atol(argv[3]));
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    for (int round = 0; round < rounds; ++round)
        for (TCase& c : cases) c.Nanoseconds.push_back(MeasureBatch(c));

    std::printf("| Case | µs per operation | vs plain |\n|---|---:|---:|\n");
    for (const TCase& c : cases) {
        const double median = Median(c.Nanoseconds);
        double ratio = 1.0;
        if (!c.Baseline.empty()) {
            const auto base = std::find_if(cases.begin(), cases.end(), [&](const TCase& Other) { return Other.Label == c.Baseline; });
            ratio = median / Median(base->Nanoseconds);
        }
        std::printf("| %s | %.1f | %.2f |\n", c.Label.c_str(), median / 1000, ratio);
    }
    return 0;
}
