// kyoyu-block: take part in a shared block from a shell or a script, next to
// the window. Every subcommand attaches as one holder and detaches at the end,
// except peek and dump, which only look, and discard, which removes a stale
// block.
// The window stays silent about failures; this tool says why in one line.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ChildProgram.h"
#include "platform/CodePage.h"
#include "platform/Messages.h"
#include "platform/NamedMapping.h"
#include "platform/ProgramArguments.h"
#include "platform/StandardStreams.h"
#include "platform/Termination.h"
#include "shared/BlockLayout.h"
#include "shared/BlockName.h"
#include "shared/CommonMemory.h"
#include "ProtonLaunch.h"

namespace {

using platform::Filled;
using platform::ToTranslate;
using platform::Translated;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The smallest text area that holds a few bytes of text after the four zero
// bytes; past 1 GiB the block is no longer a text area anyone types into.
constexpr std::int32_t kMinSize = 16;
constexpr std::int32_t kMaxSize = 1 << 30;

constexpr const char* kProgram = "kyoyu-block";

// watch's looks: five a second unless told, from a thousand a second to one
// an hour; --length takes any program's block of one text area's bytes and
// its counter's.
constexpr std::uint32_t kDefaultInterval = 200;
constexpr std::uint32_t kMaxInterval = 3600 * 1000;
constexpr std::size_t kMaxLength = static_cast<std::size_t>(kMaxSize) + 4;

struct TOptions {
    std::string Name = shared::kBlockName;
    std::int32_t Size = shared::kBlockSize;
    std::vector<std::string> Arguments;
    // peek: one labelled line instead of the counter and the text bare.
    bool Labelled = false;
    // watch: milliseconds between looks, and the length of another
    // program's block to follow as bytes.
    std::uint32_t Interval = kDefaultInterval;
    std::optional<std::size_t> Length;
    // Where a "--" after the command ended the options: the arguments from
    // there on are bridge's PROGRAM and its own.
    std::optional<std::size_t> ProgramAt;
};

// --- Output -------------------------------------------------------------

// The first write to standard output that failed (a closed pipe), reported
// once the command has detached.
int outputError = 0;

void Print(const std::string& Text) {
    if (outputError != 0) return;
    if (std::fwrite(Text.data(), 1, Text.size(), stdout) != Text.size() || std::fflush(stdout) != 0)
        outputError = errno != 0 ? errno : EIO;
}

void PrintLine(const std::string& Text) { Print(Text + "\n"); }

void Complain(const std::string& Text) { std::fprintf(stderr, "%s: %s\n", kProgram, Text.c_str()); }

// A text as labelled lines show it: a backslash and a double quote after a
// backslash, tab, CR and LF as \t, \r and \n, other control bytes as \xHH;
// every other byte as it is (a character of the user's encoding).
void AppendEscaped(std::string& Into, std::string_view Text) {
    for (const char byte : Text) {
        switch (byte) {
            case '\\': Into += "\\\\"; break;
            case '"': Into += "\\\""; break;
            case '\t': Into += "\\t"; break;
            case '\r': Into += "\\r"; break;
            case '\n': Into += "\\n"; break;
            default:
                if (static_cast<unsigned char>(byte) < 0x20 || byte == 0x7f) {
                    char escape[5];
                    std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(byte));
                    Into += escape;
                } else {
                    Into += byte;
                }
        }
    }
}

std::string Quoted(std::string_view Text) {
    std::string quoted = "\"";
    AppendEscaped(quoted, Text);
    return quoted + "\"";
}

// What stands in the way of reading a block, when something is there.
void ComplainOfRemark(const std::string& Name, const std::string& Remark) {
    if (!Remark.empty()) Complain(Name + ": " + Remark);
}

// Prints a block's text, given in pieces, in the user's encoding, and then
// its line end; Quoted, between double quotes and escaped (AppendEscaped).
// What it has converted waits until there is a piece's worth,
// so that a text up to that size is printed once its read has let go of the
// text lock, and a longer one in pieces, with no copy of its own.
class TTextPrinter {
public:
    static constexpr std::size_t kOutputPiece = 64 * 1024;

    TTextPrinter() = default;
    explicit TTextPrinter(bool Quoted) : FQuoted(Quoted) {}

    // A line before the text (peek's counter), or what goes before the
    // text on its line.
    void AddLine(const std::string& Line) { FWaiting += Line + "\n"; }
    void AddHead(const std::string& Head) { FWaiting += Head + (FQuoted ? "\"" : ""); }
    void Add(std::string_view Piece) {
        AddShown(FConversion.Next(Piece));
        if (FWaiting.size() >= kOutputPiece) PrintWaiting();
    }
    void End() {
        AddShown(FConversion.End());
        FWaiting += FQuoted ? "\"\n" : "\n";
        PrintWaiting();
    }
    // Drops what waits, for output that should not be printed after all;
    // false when some of it was printed already.
    bool Drop() {
        FWaiting.clear();
        return !FPrinted;
    }

private:
    void AddShown(const std::string& Converted) {
        if (FQuoted)
            AppendEscaped(FWaiting, Converted);
        else
            FWaiting += Converted;
    }
    void PrintWaiting() {
        Print(FWaiting);
        FWaiting.clear();
        FPrinted = true;
    }

    platform::TUserTextFromBlock FConversion;
    std::string FWaiting;
    bool FPrinted = false;
    bool FQuoted = false;
};

// --- Commands -----------------------------------------------------------

// Prints Line once the wait for a release watches (WaitForRelease), and
// then waits: whoever reads the line may end the input or ask for a stop
// at once.
void PrintAndWaitForRelease(const std::string& Line) {
    platform::WaitForRelease([&] { PrintLine(Line); });
}

void Hold(TCommonMemory& Memory, const TOptions&) {
    if (Memory.UserCount > 0)
        PrintAndWaitForRelease(std::to_string(Memory.UserCount));
    else
        PrintLine(std::to_string(Memory.UserCount));
}

// Texts are printed in the user's encoding; the block holds the code page's.
void Read(TCommonMemory& Memory, const TOptions&) {
    TTextPrinter printer;
    Memory.ReadTextInPieces([&](std::string_view Piece) { printer.Add(Piece); });
    printer.End();
}

void Write(TCommonMemory& Memory, const TOptions& Options) { Memory.WriteText(Options.Arguments.front()); }

void Lines(TCommonMemory& Memory, const TOptions& Options) {
    TTextPrinter printer;
    WriteLinesAndReadBackInPieces(Memory, Options.Arguments, [&](std::string_view Piece) { printer.Add(Piece); });
    printer.End();
}

void Clear(TCommonMemory& Memory, const TOptions&) { Memory.Clear(); }

void Count(TCommonMemory& Memory, const TOptions&) { PrintLine(std::to_string(Memory.UserCount)); }

std::size_t BlockLength(const TOptions& Options) { return shared::BlockLength(static_cast<std::size_t>(Options.Size)); }

// The text is read in pieces up to its first zero byte, so a large block
// needs no copy of its own.
constexpr std::size_t kPeekPiece = 4096;

// Reads a block of Size bytes of text: its counter, then its text, piece by
// piece to Piece; false when the block gave fewer bytes.
template <typename TPiece>
bool ReadCounterAndText(const platform::TReadAt& ReadAt, std::size_t Size, std::int32_t& Counter, TPiece Piece) {
    // The counter is in the machine's byte order, as the block keeps it.
    if (!ReadAt(Size, reinterpret_cast<char*>(&Counter), sizeof Counter)) return false;
    char piece[kPeekPiece];
    for (std::size_t offset = 0; offset < Size; offset += kPeekPiece) {
        const std::size_t count = std::min(kPeekPiece, Size - offset);
        if (!ReadAt(offset, piece, count)) return false;
        const std::size_t found = shared::TextLengthIn(piece, count);
        Piece(std::string_view(piece, found));
        if (found < count) break;  // the text's zero byte
    }
    return true;
}

// Bare, the counter and the text on two lines (as kyoyu-block has always
// printed them); --labelled, one line: counter=N text="..." (AppendEscaped).
int Peek(const TOptions& Options) {
    const auto size = static_cast<std::size_t>(Options.Size);
    const std::size_t length = BlockLength(Options);
    TTextPrinter printer(Options.Labelled);
    std::string remark;
    const platform::TMappingFailure failure = platform::LookAtMapping(
        Options.Name, length,
        [&](const platform::TReadAt& ReadAt) {
            std::int32_t counter = 0;
            bool first = true;
            return ReadCounterAndText(ReadAt, size, counter, [&](std::string_view Piece) {
                if (std::exchange(first, false)) {
                    if (Options.Labelled)
                        printer.AddHead("counter=" + std::to_string(counter) + " text=");
                    else
                        printer.AddLine(std::to_string(counter));
                }
                printer.Add(Piece);
            });
        },
        &remark);
    ComplainOfRemark(Options.Name, remark);
    if (failure.Error != platform::TMappingError::None) {
        // What a peek that found nothing prints, unless part of a text that
        // was cut short under it is out already: its line is ended. The
        // labelled form prints no line for no block.
        if (Options.Labelled) {
            if (!printer.Drop()) PrintLine("\"");
        } else {
            if (printer.Drop()) PrintLine("0");
            PrintLine("");
        }
        // What stands in the way when a block is there but cannot be read.
        const bool there = failure.Error == platform::TMappingError::TimedOut ||
                           failure.Error == platform::TMappingError::NotOurs ||
                           failure.Error == platform::TMappingError::WrongLength;
        Complain(Filled(Translated("cannot peek at %1: %2"),
                        {Options.Name, there ? platform::TranslatedFailure(failure)
                                             : Filled(Translated("no live block of %1 bytes"), {std::to_string(length)})}));
        return kExitFailed;
    }
    printer.End();
    return kExitOk;
}

// xxd's layout: the offset, sixteen bytes in pairs of hex digits, and the
// printable ASCII ones as they are (others as '.').
std::string DumpLine(std::size_t Offset, std::string_view Bytes) {
    char line[80];
    int at = std::snprintf(line, sizeof line, "%08zx: ", Offset);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i < Bytes.size())
            at += std::snprintf(line + at, sizeof line - static_cast<std::size_t>(at), "%02x",
                                static_cast<unsigned char>(Bytes[i]));
        else
            at += std::snprintf(line + at, sizeof line - static_cast<std::size_t>(at), "  ");
        if (i % 2 == 1) line[at++] = ' ';
    }
    line[at++] = ' ';
    for (const char byte : Bytes) line[at++] = byte >= 0x20 && byte < 0x7f ? byte : '.';
    return std::string(line, static_cast<std::size_t>(at));
}

// The whole block, the text area and the counter, whoever made it; in
// pieces, so that a large block needs no copy of its own. An object of
// another length than a holder's of this size is dumped all the same, and
// said to be one.
int Dump(const TOptions& Options) {
    const std::size_t expected = BlockLength(Options);
    std::string remark;
    const platform::TMappingFailure failure =
        platform::LookAtAnyMapping(Options.Name, expected, [&](std::size_t Length, const platform::TReadAt& ReadAt) {
            if (Length != expected)
                Complain(Filled(Translated("%1 is %2 bytes, not %3: no block of --size %4"),
                                {Options.Name, std::to_string(Length), std::to_string(expected), std::to_string(Options.Size)}));
            char piece[16 * 256];
            for (std::size_t offset = 0; offset < Length; offset += sizeof piece) {
                const std::size_t count = std::min(sizeof piece, Length - offset);
                if (!ReadAt(offset, piece, count)) return false;
                std::string lines;
                for (std::size_t line = 0; line < count; line += 16)
                    lines += DumpLine(offset + line, std::string_view(piece + line, std::min<std::size_t>(16, count - line))) + "\n";
                Print(lines);
            }
            return true;
        },
        &remark);
    ComplainOfRemark(Options.Name, remark);
    if (failure.Error == platform::TMappingError::None) return kExitOk;
    Complain(Filled(Translated("cannot dump %1: %2"), {Options.Name, platform::TranslatedFailure(failure)}));
    return kExitFailed;
}

int Discard(const TOptions& Options) {
    std::string remark;
    const platform::TMappingFailure failure = platform::DiscardStaleMapping(Options.Name, BlockLength(Options), &remark);
    ComplainOfRemark(Options.Name, remark);
    switch (failure.Error) {
        case platform::TMappingError::None:
            PrintLine(Filled(Translated("removed the stale block %1"), {Options.Name}));
            return kExitOk;
        case platform::TMappingError::NotFound: PrintLine(Filled(Translated("no stale block %1"), {Options.Name})); return kExitOk;
        default:
            Complain(Filled(Translated("cannot discard %1: %2"), {Options.Name, platform::TranslatedFailure(failure)}));
            return kExitFailed;
    }
}

// --- watch ----------------------------------------------------------------

// The time of a watch line: UTC to the millisecond, as ISO 8601 writes it.
std::string TimeNow() {
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const auto seconds = static_cast<std::time_t>(milliseconds / 1000);
    char text[48];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", std::gmtime(&seconds));
    std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(milliseconds % 1000));
    return text;
}

// What one look found: a block's counter and text (the bytes up to its zero
// byte), or with --length all the bytes of whatever is under the name and
// how long it is; else why there was nothing to read.
struct TWatched {
    platform::TMappingError Error = platform::TMappingError::None;
    std::string Why;
    std::int32_t Counter = 0;
    std::size_t Length = 0;
    std::string Bytes;
    bool operator==(const TWatched&) const = default;
};

// In English: watch's why="..." is a format, the same in every language.
// No block is "gone" whatever the reason: a file not made yet and a block
// not yet held (a first holder in the middle of its attach) are one state,
// not a change to print.
TWatched Failed(const platform::TMappingFailure& Failure) {
    if (Failure.Error == platform::TMappingError::NotFound) return {Failure.Error, {}, 0, 0, {}};
    return {Failure.Error, platform::DescribeFailure(Failure), 0, 0, {}};
}

TWatched LookAtText(const TOptions& Options, std::string& Remark) {
    TWatched seen;
    const platform::TMappingFailure failure = platform::LookAtMapping(
        Options.Name, BlockLength(Options),
        [&](const platform::TReadAt& ReadAt) {
            return ReadCounterAndText(ReadAt, static_cast<std::size_t>(Options.Size), seen.Counter,
                                      [&](std::string_view Piece) { seen.Bytes += Piece; });
        },
        &Remark);
    return failure.Error == platform::TMappingError::None ? seen : Failed(failure);
}

// Up to --length bytes, whatever their layout.
TWatched LookAtBytes(const TOptions& Options, std::string& Remark) {
    TWatched seen;
    const platform::TMappingFailure failure = platform::LookAtAnyMapping(
        Options.Name, *Options.Length,
        [&](std::size_t Length, const platform::TReadAt& ReadAt) {
            seen.Length = Length;
            seen.Bytes.resize(std::min(Length, *Options.Length));
            return ReadAt(0, seen.Bytes.data(), seen.Bytes.size());
        },
        &Remark);
    return failure.Error == platform::TMappingError::None ? seen : Failed(failure);
}

// A watch line after its time: "gone" for no block, "unreadable why=..."
// for one that cannot be read; the counter and the text; or the length and
// the runs of bytes that differ from Before's (from zero bytes on the first
// line, or after a change of length), each as OFFSET:HEX.
std::string Described(const TWatched& Seen, const std::optional<TWatched>& Before, bool AsBytes) {
    if (Seen.Error == platform::TMappingError::NotFound) return "gone";
    if (Seen.Error != platform::TMappingError::None) return "unreadable why=" + Quoted(Seen.Why);
    if (!AsBytes) {
        platform::TUserTextFromBlock conversion;
        std::string text = conversion.Next(Seen.Bytes);
        text += conversion.End();
        return "counter=" + std::to_string(Seen.Counter) + " text=" + Quoted(text);
    }
    const bool comparable = Before && Before->Error == platform::TMappingError::None && Before->Length == Seen.Length;
    const std::string_view before = comparable ? std::string_view(Before->Bytes) : std::string_view();
    const auto byteBefore = [&](std::size_t At) { return At < before.size() ? before[At] : '\0'; };
    std::string line = "length=" + std::to_string(Seen.Length) + " changed=";
    bool firstRun = true;
    for (std::size_t at = 0; at < Seen.Bytes.size();) {
        if (Seen.Bytes[at] == byteBefore(at)) {
            ++at;
            continue;
        }
        char offset[24];
        std::snprintf(offset, sizeof offset, "%s%08zx:", firstRun ? "" : ",", at);
        line += offset;
        firstRun = false;
        for (; at < Seen.Bytes.size() && Seen.Bytes[at] != byteBefore(at); ++at) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(Seen.Bytes[at]));
            line += hex;
        }
    }
    return line;
}

// Looks every --interval, printing a line for the first look and for each
// that differs from the one before, until a request to stop (status 0) or
// a closed output (reported by main).
int Watch(const TOptions& Options) {
    std::optional<TWatched> last;
    std::string lastRemark;
    for (;;) {
        std::string remark;
        TWatched seen = Options.Length ? LookAtBytes(Options, remark) : LookAtText(Options, remark);
        if (remark != lastRemark) ComplainOfRemark(Options.Name, remark);
        lastRemark = remark;
        if (!last || seen != *last) {
            PrintLine(TimeNow() + " " + Described(seen, last, Options.Length.has_value()));
            last = std::move(seen);
        }
        if (outputError != 0) return kExitFailed;
        if (platform::WaitForStopRequest(Options.Interval)) return kExitOk;
    }
}

// --- Bridge -------------------------------------------------------------

// A block another program uses, as bridge names it: NAME of exactly Length
// bytes, any layout. The smallest is a minimal text area's, the largest our
// largest block's.
struct TBridged {
    std::string Name;
    std::size_t Length = 0;
};

constexpr std::size_t kMinBridged = 16;
constexpr std::size_t kMaxBridged = shared::BlockLength(kMaxSize);

int UsageError(const std::string& Problem);

// NAME:LENGTH, the name ending at the last colon (a name may hold colons).
std::optional<TBridged> ParseBridged(const std::string& Text, std::string& Why) {
    const std::size_t colon = Text.rfind(':');
    if (colon == std::string::npos) {
        Why = Filled(Translated("bad block '%1': NAME:LENGTH is needed"), {Text});
        return std::nullopt;
    }
    const std::string name = Text.substr(0, colon);
    const std::string digits = Text.substr(colon + 1);
    std::size_t length = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() || length < kMinBridged ||
        length > kMaxBridged) {
        Why = Filled(Translated("bad length in '%1': a whole number of bytes from %2 to %3 is needed"),
                     {Text, std::to_string(kMinBridged), std::to_string(kMaxBridged)});
        return std::nullopt;
    }
    if (const platform::TMappingFailure bad = platform::CheckMappingName(name); bad.Error != platform::TMappingError::None) {
        Why = Filled(Translated("bad name in '%1': %2"), {Text, platform::TranslatedFailure(bad)});
        return std::nullopt;
    }
    return TBridged{name, length};
}

// Runs a command to its end: its status, and why it could not start said.
int RunToItsEnd(const std::vector<std::string>& Command) {
    std::string why;
    const int status = platform::RunProgram(Command, why);
    if (!why.empty()) Complain(why);
    return status;
}

// Holds each block as a holder does, so that it stays alive and, under
// Wine, is published as Wine's named mapping, but never counts itself and
// never writes a byte of it: it only creates one (zeroed) where there is
// none, and keeps a stale one's bytes. Its view is mapped only to check the length by the holders'
// rule, and let go at once. Then it waits for the end of input or a stop
// request, or runs PROGRAM, and lets go of every block. A PROGRAM that is
// Proton's command line runs with the Windows bridge in it instead, and
// this one holds nothing.
int Bridge(const TOptions& Options) {
    const auto programAt = std::min(Options.ProgramAt.value_or(Options.Arguments.size()), Options.Arguments.size());
    const std::vector<std::string> program(Options.Arguments.begin() + static_cast<std::ptrdiff_t>(programAt),
                                           Options.Arguments.end());
    // Its own count of arguments: the blocks before PROGRAM.
    if (programAt == 0) return UsageError(Translated("bridge takes NAME:LENGTH... [-- PROGRAM [ARGUMENT...]]"));
    if (Options.ProgramAt && program.empty()) return UsageError(Translated("bridge: no PROGRAM after --"));
    std::vector<TBridged> blocks;
    for (std::size_t i = 0; i < programAt; ++i) {
        std::string why;
        std::optional<TBridged> block = ParseBridged(Options.Arguments[i], why);
        if (!block) return UsageError(why);
        blocks.push_back(std::move(*block));
    }
    // Steam's "-- %command%" for a game under Proton: the Windows bridge in
    // the game's prefix holds the blocks, and this one only waits.
    if (!program.empty()) {
        std::string why;
        const std::vector<std::string> proton = tools::BridgedThroughProton(
            std::vector<std::string>(Options.Arguments.begin(), Options.Arguments.begin() + static_cast<std::ptrdiff_t>(programAt)),
            program, why);
        if (!why.empty()) {
            Complain(why);
            return kExitFailed;
        }
        if (!proton.empty()) return RunToItsEnd(proton);
    }
    std::vector<platform::TMappingHandle> held;
    for (const TBridged& block : blocks) {
        platform::TMappingHandle handle = platform::KeepMapping(block.Name, block.Length);
        // The gate orders counter updates, and the bridge makes none.
        handle.ReleaseGate();
        if (!handle.Remark().empty()) Complain(block.Name + ": " + handle.Remark());
        platform::TMappedView view = platform::MapView(handle, block.Length);
        if (!view) {
            Complain(Filled(Translated("cannot bridge %1: %2"), {block.Name, platform::TranslatedFailure(view.Failure())}));
            return kExitFailed;
        }
        held.push_back(std::move(handle));
    }
    if (program.empty()) {
        PrintAndWaitForRelease("ready");
        return kExitOk;
    }
    return RunToItsEnd(program);
}

using TAttachedAction = void (*)(TCommonMemory&, const TOptions&);
using TAction = int (*)(const TOptions&);

struct TCommand {
    const char* Name;
    const char* Arguments;  // as the usage shows them
    const char* Summary;  // marked for the catalogue
    std::size_t MinArguments;
    std::size_t MaxArguments;
    // One of the two: as a holder of the block, or on its own.
    TAttachedAction Attached;
    TAction Alone;
};

constexpr std::size_t kAny = static_cast<std::size_t>(-1);

const TCommand kCommands[] = {
    {"hold", "", ToTranslate("print the arrival number, stay attached until stdin closes or a request to stop"), 0, 0, Hold, nullptr},
    {"read", "", ToTranslate("print the text"), 0, 0, Read, nullptr},
    {"write", "TEXT", ToTranslate("write TEXT"), 1, 1, Write, nullptr},
    {"lines", "LINE...", ToTranslate("clear, write the lines (each followed by CR LF), print what the block holds"), 1, kAny, Lines,
     nullptr},
    {"clear", "", ToTranslate("zero the text area"), 0, 0, Clear, nullptr},
    {"count", "", ToTranslate("print the arrival number"), 0, 0, Count, nullptr},
    {"peek", "", ToTranslate("print the counter and the text without attaching or keeping the block alive"), 0, 0, nullptr, Peek},
    {"watch", "", ToTranslate("print a line for the counter and text, and again at each change, without attaching, until asked to stop"),
     0, 0, nullptr, Watch},
    {"discard", "", ToTranslate("remove a block that only killed holders had; a live block is left alone"), 0, 0, nullptr, Discard},
    {"dump", "", ToTranslate("print the whole block, whoever made it, as offsets, hex and characters (as xxd), without attaching"), 0, 0,
     nullptr, Dump},
    {"bridge", "NAME:LENGTH...",
     ToTranslate("hold other programs' blocks of LENGTH bytes, uncounted and unwritten, until stdin closes or a request to stop; "
                 "with -- PROGRAM [ARGUMENT...] after them, while PROGRAM runs"),
     0, kAny, nullptr, Bridge},
};

// The options that only one command takes.
struct TCommandOption {
    const char* Option;
    const char* Command;
};
const TCommandOption kCommandOptions[] = {{"--labelled", "peek"}, {"--interval", "watch"}, {"--length", "watch"}};

const TCommand* FindCommand(std::string_view Name) {
    for (const TCommand& command : kCommands)
        if (Name == command.Name) return &command;
    return nullptr;
}

int RunAttached(const TCommand& Command, const TOptions& Options) {
    int status = kExitOk;
    {
        TCommonMemory memory(Options.Name, Options.Size);
        if (!memory.Remark().empty()) Complain(Options.Name + ": " + memory.Remark());
        if (memory.UserCount <= 0) {
            status = kExitFailed;
            // Attached, but no arrival number: the counter another program
            // stored was already 0 or less.
            if (memory.Failure().Error == platform::TMappingError::None)
                Complain(Filled(Translated("%1: the counter reads %2 after this attach, out of range: another "
                                           "program has changed it"),
                                {Options.Name, std::to_string(memory.UserCount)}));
            else
                Complain(Filled(Translated("cannot attach to %1: %2"),
                                {Options.Name, platform::TranslatedFailure(memory.Failure())}));
        }
        Command.Attached(memory, Options);
        // A text operation whose lock was not had did nothing.
        if (status == kExitOk && memory.Failure().Error != platform::TMappingError::None) {
            status = kExitFailed;
            Complain(Options.Name + ": " + platform::TranslatedFailure(memory.Failure()));
        }
        // A counter that could not be reached to count us out.
        memory.Detach();
        if (status == kExitOk && memory.Failure().Error != platform::TMappingError::None) {
            status = kExitFailed;
            Complain(Options.Name + ": " + platform::TranslatedFailure(memory.Failure()));
        }
    }
    return status;
}

// --- Arguments ----------------------------------------------------------

std::string Help() {
    std::string text = Translated(
        "usage: kyoyu-block [--name NAME] [--size N] [--encoding NAME] COMMAND [ARGUMENT...]\n"
        "       kyoyu-block --help | --version\n"
        "\n"
        "Take part in a named shared memory block next to the kyoyu windows.\n"
        "\n"
        "Commands:\n");
    // A command or an option in a column of its own, what it does beside
    // it, and that text's further lines under its first.
    const auto add = [&](std::string Head, const std::string& Summary) {
        Head.resize(std::max<std::size_t>(Head.size() + 1, 17), ' ');
        std::size_t from = 0;
        for (std::size_t end; (end = Summary.find('\n', from)) != std::string::npos; from = end + 1) {
            text += "  " + Head + Summary.substr(from, end - from) + "\n";
            Head.assign(17, ' ');
        }
        text += "  " + Head + Summary.substr(from) + "\n";
    };
    for (const TCommand& command : kCommands)
        add(std::string(command.Name) + (*command.Arguments ? " " : "") + command.Arguments, Translated(command.Summary));
    text += "\n" + std::string(Translated("Options:")) + "\n";
    add("--name NAME", Filled(Translated("the block's name (default %1)"), {shared::kBlockName}));
    add("--size N", Filled(Translated("the text area's size in bytes, %1 to %2 (default %3)"),
                           {std::to_string(kMinSize), std::to_string(kMaxSize), std::to_string(shared::kBlockSize)}));
    add("--encoding NAME", Filled(Translated("the encoding of the block's texts, as iconv names it\n"
                                             "(default %1's, else UTF-8; on Windows the ANSI\n"
                                             "code page, the only one taken)"),
                                  {platform::kEncodingVariable}));
    add("--labelled", Translated("peek: one line, counter=N text=\"...\""));
    add("--interval S", Translated("watch: seconds between looks, 0.001 to 3600 (default 0.2)"));
    add("--length N",
        Filled(Translated("watch: any program's block of N bytes (16 to %1), as hex"), {std::to_string(kMaxLength)}));
    add("-h, --help", Translated("print this help and exit"));
    add("--version", Translated("print the version and exit"));
    text += "\n";
    text += Translated(
        "hold and bridge do not read a terminal: there only a request to stop\n"
        "(Ctrl+C, kill) ends them.\n");
    text += "\n";
    text += Translated(
        "Exit status: 0 success; 1 the block could not be attached, the command failed,\n"
        "or the output could not be written; 2 bad arguments.\n");
    return text;
}

// What to do after the arguments: run a command, or end at once.
struct TParsed {
    const TCommand* Command = nullptr;
    TOptions Options;
    std::optional<int> ExitNow;
};

int UsageError(const std::string& Problem) {
    Complain(Problem);
    std::fprintf(stderr, "%s\n", Filled(Translated("Try '%1 --help' for more information."), {kProgram}).c_str());
    return kExitUsage;
}

// Seconds with at most three decimals ("0.2", "5", "1.250"), in milliseconds.
std::optional<std::uint32_t> ParseInterval(const std::string& Text) {
    const std::size_t point = Text.find('.');
    const std::string whole = Text.substr(0, point);
    std::string decimals = point == std::string::npos ? "" : Text.substr(point + 1);
    const auto digits = [](const std::string& Part) {
        return std::all_of(Part.begin(), Part.end(), [](char C) { return C >= '0' && C <= '9'; });
    };
    if (whole.empty() || whole.size() > 7 || !digits(whole) || decimals.size() > 3 || !digits(decimals) ||
        (point != std::string::npos && decimals.empty()))
        return std::nullopt;
    decimals.resize(3, '0');
    const std::uint64_t milliseconds = std::stoull(whole) * 1000 + std::stoull(decimals);
    if (milliseconds < 1 || milliseconds > kMaxInterval) return std::nullopt;
    return static_cast<std::uint32_t>(milliseconds);
}

std::optional<std::size_t> ParseLength(const std::string& Text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    if (error != std::errc() || end != Text.data() + Text.size() || value < static_cast<std::size_t>(kMinSize) ||
        value > kMaxLength)
        return std::nullopt;
    return value;
}

std::optional<std::int32_t> ParseSize(const std::string& Text) {
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    if (error != std::errc() || end != Text.data() + Text.size() || value < kMinSize || value > kMaxSize)
        return std::nullopt;
    return value;
}

TParsed ParseArguments(int ArgumentCount, char** Arguments) {
    TParsed parsed;
    auto stop = [&](int Status) {
        parsed.ExitNow = Status;
        return parsed;
    };
    std::optional<std::string> command;
    std::optional<std::string> encoding;
    // The options given that only one command takes (kCommandOptions).
    std::vector<std::string> commandOptions;
    bool optionsEnded = false;
    for (int i = 1; i < ArgumentCount; ++i) {
        const std::string argument = Arguments[i];
        const bool isOption = !optionsEnded && argument.size() > 1 && argument[0] == '-';
        if (!isOption) {
            if (command) {
                parsed.Options.Arguments.push_back(argument);
            } else {
                command = argument;
            }
            continue;
        }
        if (argument == "--") {
            if (command) parsed.Options.ProgramAt = parsed.Options.Arguments.size();
            optionsEnded = true;
            continue;
        }
        // --help=x and --version=x are usage errors about those options.
        if (argument.starts_with("--help=") || argument.starts_with("--version="))
            return stop(UsageError(Filled(Translated("%1 takes no value"), {argument.substr(0, argument.find('='))})));
        if (argument == "-h" || argument == "--help") {
            Print(Help());
            return stop(kExitOk);
        }
        if (argument == "--version") {
            PrintLine(std::string(kProgram) + " " + KYOYU_VERSION);
            return stop(kExitOk);
        }
        if (argument == "--labelled") {
            parsed.Options.Labelled = true;
            commandOptions.push_back(argument);
            continue;
        }
        // --name VALUE and --name=VALUE alike.
        const std::size_t equals = argument.find('=');
        const std::string option = argument.substr(0, equals);
        if (option == "--labelled") return stop(UsageError(Filled(Translated("%1 takes no value"), {option})));
        if (option != "--name" && option != "--size" && option != "--encoding" && option != "--interval" &&
            option != "--length")
            return stop(UsageError(Filled(Translated("unknown option %1"), {option})));
        std::string value;
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < ArgumentCount) {
            value = Arguments[++i];
        } else {
            return stop(UsageError(Filled(Translated("%1 needs a value"), {option})));
        }
        if (option == "--name") {
            const platform::TMappingFailure bad = platform::CheckMappingName(value);
            if (bad.Error != platform::TMappingError::None)
                return stop(UsageError(Filled(Translated("bad --name: %1"), {platform::TranslatedFailure(bad)})));
            parsed.Options.Name = value;
        } else if (option == "--encoding") {
            encoding = value;
        } else if (option == "--interval") {
            const auto interval = ParseInterval(value);
            if (!interval)
                return stop(UsageError(Filled(
                    Translated("bad --interval '%1': seconds from 0.001 to 3600, with at most three decimals, are needed"),
                    {value})));
            parsed.Options.Interval = *interval;
            commandOptions.push_back(option);
        } else if (option == "--length") {
            const auto length = ParseLength(value);
            if (!length)
                return stop(UsageError(Filled(Translated("bad %1 '%2': a whole number from %3 to %4 is needed"),
                                              {option, value, std::to_string(kMinSize), std::to_string(kMaxLength)})));
            parsed.Options.Length = *length;
            commandOptions.push_back(option);
        } else if (const auto size = ParseSize(value)) {
            parsed.Options.Size = *size;
        } else {
            return stop(UsageError(Filled(Translated("bad %1 '%2': a whole number from %3 to %4 is needed"),
                                          {option, value, std::to_string(kMinSize), std::to_string(kMaxSize)})));
        }
    }
    if (!command) return stop(UsageError(Translated("no command given")));
    parsed.Command = FindCommand(*command);
    if (parsed.Command == nullptr) return stop(UsageError(Filled(Translated("unknown command '%1'"), {*command})));
    for (const std::string& given : commandOptions)
        for (const TCommandOption& only : kCommandOptions)
            if (given == only.Option && *command != only.Command)
                return stop(UsageError(Filled(Translated("%1 goes only with %2"), {given, only.Command})));
    const std::size_t n = parsed.Options.Arguments.size();
    if (n < parsed.Command->MinArguments || n > parsed.Command->MaxArguments) {
        return stop(UsageError(*parsed.Command->Arguments
                                   ? Filled(Translated("%1 takes %2"), {*command, parsed.Command->Arguments})
                                   : Filled(Translated("%1 takes no arguments"), {*command})));
    }
    if (std::string why; !platform::UseBlockEncoding(encoding, "--encoding", why)) return stop(UsageError(why));
    // The texts go into the block in its code page; bridge's arguments are
    // names and a program's command line, not texts.
    if (parsed.Command->Attached == nullptr) return parsed;
    for (std::string& text : parsed.Options.Arguments) {
        std::optional<std::string> converted = platform::BlockTextFromUser(text);
        if (!converted) return stop(UsageError(Translated("a text is not valid in the locale's encoding")));
        text = std::move(*converted);
    }
    return parsed;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened, attached or printed (see Termination.h,
    // StandardStreams.h).
    platform::StartProgram();
    platform::UseByteExactOutput();
    if (std::string why; !platform::UseUserEncoding(why)) {
        Complain(why);
        return kExitFailed;
    }
    platform::TProgramArguments arguments(argc, argv);
    int status;
    // Caught here, so that a holder whose command ran out of memory is
    // destroyed on the way and detaches.
    try {
        const TParsed parsed = ParseArguments(arguments.Count(), arguments.Values());
        if (parsed.ExitNow) {
            status = *parsed.ExitNow;
        } else {
            const TCommand& command = *parsed.Command;
            status = command.Attached ? RunAttached(command, parsed.Options) : command.Alone(parsed.Options);
        }
    } catch (const std::bad_alloc&) {
        Complain(Translated("out of memory"));
        status = kExitFailed;
    } catch (const std::exception& Error) {
        Complain(Error.what());
        status = kExitFailed;
    }
    if (outputError != 0) {
        Complain(Filled(Translated("cannot write output: %1"), {std::strerror(outputError)}));
        status = kExitFailed;
    }
    return status;
}
