// kyoyu-block: take part in a shared block from a shell or a script, next to
// the window. Every subcommand attaches as one holder and detaches at the end,
// except peek and dump, which only look, and discard, which removes a stale
// block.
// The window stays silent about failures; this tool says why in one line.

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <memory>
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
// an hour.
constexpr std::uint32_t kDefaultInterval = 200;
constexpr std::uint32_t kMaxInterval = 3600 * 1000;
// A whole block's length, as --length and bridge's NAME:LENGTH take it: one
// text area's bytes and its counter's.
constexpr std::size_t kMinLength = static_cast<std::size_t>(kMinSize);
constexpr std::size_t kMaxLength = shared::BlockLength(kMaxSize);

struct TOptions {
    std::string Name = shared::kBlockName;
    std::int32_t Size = shared::kBlockSize;
    std::vector<std::string> Arguments;
    // peek: one labelled line instead of the counter and the text bare.
    bool Labelled = false;
    // watch: milliseconds between looks.
    std::uint32_t Interval = kDefaultInterval;
    // peek, watch, dump and discard: the whole block's length, from
    // --length or NAME:LENGTH, instead of Size's; watch then follows its
    // bytes, whatever their layout.
    std::optional<std::size_t> Length;
    // Where a "--" after the command ended the options: the arguments from
    // there on are bridge's PROGRAM and its own.
    std::optional<std::size_t> ProgramAt;
};

// --- Output -------------------------------------------------------------

// The first write to standard output that failed (a closed pipe), reported
// once the command has detached.
int outputError = 0;
// Why a text could not be kept to be printed (no room for its spool), so
// that none of it was; reported as outputError is.
int spoolError = 0;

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

// Prints a block's text, given in pieces while its read holds the text lock,
// in the user's encoding, and then its line end; Quoted, between double
// quotes and escaped (AppendEscaped). Nothing is printed before End, which
// comes once the read has let go: a reader whose output stalls (a pager, a
// full pipe) keeps no writer out, and a read that fails prints none of its
// text. What is converted waits in memory up to kInMemory bytes, and the
// rest in a spool file, so memory stays bounded for a text of any length.
class TTextPrinter {
public:
    static constexpr std::size_t kInMemory = 1024 * 1024;
    static constexpr std::size_t kOutputPiece = 64 * 1024;

    TTextPrinter() = default;
    explicit TTextPrinter(bool Quoted) : FQuoted(Quoted) {}

    // A line before the text (peek's counter), or what goes before the
    // text on its line.
    void AddLine(const std::string& Line) { FWaiting += Line + "\n"; }
    void AddHead(const std::string& Head) { FWaiting += Head + (FQuoted ? "\"" : ""); }
    void Add(std::string_view Piece) {
        AddShown(FConversion->Next(Piece));
        if (FWaiting.size() >= kInMemory) Spool();
    }
    // Prints all that waits and the line end; nothing (spoolError set) when
    // the spool failed.
    void End() {
        AddShown(FConversion->End());
        FWaiting += FQuoted ? "\"\n" : "\n";
        if (FSpoolError != 0) {
            spoolError = FSpoolError;
            return;
        }
        if (FSpool) {
            std::rewind(FSpool.get());
            std::string piece(kOutputPiece, '\0');
            while (const std::size_t got = std::fread(piece.data(), 1, piece.size(), FSpool.get()))
                Print(piece.substr(0, got));
            if (std::ferror(FSpool.get())) {
                spoolError = errno != 0 ? errno : EIO;
                return;
            }
        }
        Print(FWaiting);
    }
    // Drops what waits: the text read so far is not printed after all.
    void Drop() {
        FWaiting.clear();
        FSpool.reset();
        FSpoolError = 0;
        FConversion.emplace();
    }

private:
    struct TClose {
        void operator()(std::FILE* File) const { std::fclose(File); }
    };
    void AddShown(const std::string& Converted) {
        if (FQuoted)
            AppendEscaped(FWaiting, Converted);
        else
            FWaiting += Converted;
    }
    // Moves what waits in memory to the spool, made with the first.
    void Spool() {
        if (FSpoolError == 0 && !FSpool) {
            FSpool.reset(platform::OpenOutputSpool());
            if (!FSpool) FSpoolError = errno != 0 ? errno : EIO;
        }
        if (FSpoolError == 0 && std::fwrite(FWaiting.data(), 1, FWaiting.size(), FSpool.get()) != FWaiting.size())
            FSpoolError = errno != 0 ? errno : EIO;
        FWaiting.clear();
    }

    std::optional<platform::TUserTextFromBlock> FConversion{std::in_place};
    std::string FWaiting;
    std::unique_ptr<std::FILE, TClose> FSpool;
    int FSpoolError = 0;
    bool FQuoted = false;
};

// --- Blocks by their whole length ------------------------------------------

// A whole block's length, kMinLength to kMaxLength bytes.
std::optional<std::size_t> ParseLength(const std::string& Text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    if (Text.empty() || error != std::errc() || end != Text.data() + Text.size() || value < kMinLength ||
        value > kMaxLength)
        return std::nullopt;
    return value;
}

// A block as bridge and the looks name it: NAME of exactly Length bytes, any
// layout.
struct TBridged {
    std::string Name;
    std::size_t Length = 0;
};

// NAME:LENGTH, the name ending at the last colon (a name may hold colons).
std::optional<TBridged> ParseBridged(const std::string& Text, std::string& Why) {
    const std::size_t colon = Text.rfind(':');
    if (colon == std::string::npos) {
        Why = Filled(Translated("bad block '%1': NAME:LENGTH is needed"), {Text});
        return std::nullopt;
    }
    const std::string name = Text.substr(0, colon);
    const std::optional<std::size_t> length = ParseLength(Text.substr(colon + 1));
    if (!length) {
        Why = Filled(Translated("bad length in '%1': a whole number of bytes from %2 to %3 is needed"),
                     {Text, std::to_string(kMinLength), std::to_string(kMaxLength)});
        return std::nullopt;
    }
    if (const platform::TMappingFailure bad = platform::CheckMappingName(name); bad.Error != platform::TMappingError::None) {
        Why = Filled(Translated("bad name in '%1': %2"), {Text, platform::TranslatedFailure(bad)});
        return std::nullopt;
    }
    return TBridged{name, *length};
}

// --- Commands -----------------------------------------------------------

// Prints Line once the wait for a release watches (WaitForRelease), and
// then waits: whoever reads the line may end the input or ask for a stop
// at once.
void PrintAndWaitForRelease(const std::string& Line) {
    platform::WaitForRelease([&] { PrintLine(Line); });
}

void Hold(TCommonMemory& Memory, const TOptions&) {
    if (Memory.Failure().Error == platform::TMappingError::None)
        PrintAndWaitForRelease(std::to_string(Memory.UserCount));
    else
        PrintLine(std::to_string(Memory.UserCount));
}

// Texts are printed in the user's encoding; the block holds the code page's.
// A read that failed prints the empty text, as a failed call reads.
void Read(TCommonMemory& Memory, const TOptions&) {
    TTextPrinter printer;
    if (!Memory.ReadTextInPieces([&](std::string_view Piece) { printer.Add(Piece); })) printer.Drop();
    printer.End();
}

void Write(TCommonMemory& Memory, const TOptions& Options) { Memory.WriteText(Options.Arguments.front()); }

void Lines(TCommonMemory& Memory, const TOptions& Options) {
    TTextPrinter printer;
    if (!WriteLinesAndReadBackInPieces(Memory, Options.Arguments, [&](std::string_view Piece) { printer.Add(Piece); }))
        printer.Drop();
    printer.End();
}

void Clear(TCommonMemory& Memory, const TOptions&) { Memory.Clear(); }

void Count(TCommonMemory& Memory, const TOptions&) { PrintLine(std::to_string(Memory.UserCount)); }

std::size_t BlockLength(const TOptions& Options) {
    return Options.Length ? *Options.Length : shared::BlockLength(static_cast<std::size_t>(Options.Size));
}

// The text area's size of the block a look is given: all but its counter.
std::size_t TextSize(const TOptions& Options) { return BlockLength(Options) - sizeof(std::int32_t); }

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
    const std::size_t size = TextSize(Options);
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
        // What a peek that found nothing prints (none of the text read
        // before a failure is out): the labelled form prints no line.
        printer.Drop();
        if (!Options.Labelled) Print("0\n\n");
        // Nothing there, or what stands in the way.
        const bool none = failure.Error == platform::TMappingError::NotFound;
        Complain(Filled(Translated("cannot peek at %1: %2"),
                        {Options.Name, none ? Filled(Translated("no live block of %1 bytes"), {std::to_string(length)})
                                            : platform::TranslatedFailure(failure)}));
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
// said to be one; so is a block that nobody holds now (a bridged block
// between two sessions).
int Dump(const TOptions& Options) {
    const std::size_t expected = BlockLength(Options);
    std::string remark;
    bool unheld = false;
    bool stopped = false;
    const platform::TMappingFailure failure = platform::LookAtAnyMapping(
        Options.Name, expected,
        [&](std::size_t Length, const platform::TReadAt& ReadAt) {
            if (unheld && Length == expected)
                Complain(Filled(Translated("%1: nobody holds it now: the bytes its last holder left"), {Options.Name}));
            if (Length != expected && Options.Length)
                Complain(Filled(Translated("%1 is %2 bytes, not --length %3"),
                                {Options.Name, std::to_string(Length), std::to_string(expected)}));
            else if (Length != expected)
                Complain(Filled(Translated("%1 is %2 bytes, not %3: no block of --size %4"),
                                {Options.Name, std::to_string(Length), std::to_string(expected), std::to_string(Options.Size)}));
            char piece[16 * 256];
            for (std::size_t offset = 0; offset < Length; offset += sizeof piece) {
                // Ends at once when nobody reads on, or somebody asks it to
                // stop, every 64 KiB.
                if (outputError != 0) return true;
                if (offset % (16 * sizeof piece) == 0 && platform::WaitForStopRequest(0)) {
                    stopped = true;
                    return true;
                }
                const std::size_t count = std::min(sizeof piece, Length - offset);
                if (!ReadAt(offset, piece, count)) return false;
                std::string lines;
                for (std::size_t line = 0; line < count; line += 16)
                    lines += DumpLine(offset + line, std::string_view(piece + line, std::min<std::size_t>(16, count - line))) + "\n";
                Print(lines);
            }
            return true;
        },
        &remark, &unheld);
    ComplainOfRemark(Options.Name, remark);
    if (stopped) {
        Complain(Filled(Translated("dump of %1 stopped before its end"), {Options.Name}));
        return kExitFailed;
    }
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
// byte, kept for its line only), or with --length whatever is under the name,
// how long it is and whether it is a block that nobody holds now; else why
// there was nothing to read. Looks are told apart by Hash, of the text or of
// all the bytes, so that no look keeps a copy of the one before.
struct TWatched {
    platform::TMappingError Error = platform::TMappingError::None;
    std::string Why;
    std::int32_t Counter = 0;
    std::size_t Length = 0;
    std::uint64_t Hash = 0;
    bool Unheld = false;
    bool Same(const TWatched& Other) const {
        return Error == Other.Error && Why == Other.Why && Counter == Other.Counter && Length == Other.Length &&
               Hash == Other.Hash && Unheld == Other.Unheld;
    }
};

// In English: watch's why="..." is a format, the same in every language.
// No block is "gone" whatever the reason: a file not made yet and a block
// not yet held (a first holder in the middle of its attach) are one state,
// not a change to print.
TWatched Failed(const platform::TMappingFailure& Failure) {
    if (Failure.Error == platform::TMappingError::NotFound) return {Failure.Error, {}, 0, 0, 0, false};
    return {Failure.Error, platform::DescribeFailure(Failure), 0, 0, 0, false};
}

// FNV-1a of 64 bits over pieces in turn, as over one string of them all:
// the same on every system, whatever its size_t.
class TPieceHash {
public:
    void Add(std::string_view Piece) {
        for (const char byte : Piece) FHash = (FHash ^ static_cast<unsigned char>(byte)) * 0x100000001b3ULL;
    }
    std::uint64_t Value() const { return FHash; }

private:
    std::uint64_t FHash = 0xcbf29ce484222325ULL;
};

TWatched LookAtText(const TOptions& Options, std::string& Text, std::string& Remark) {
    TWatched seen;
    Text.clear();
    const platform::TMappingFailure failure = platform::LookAtMapping(
        Options.Name, BlockLength(Options),
        [&](const platform::TReadAt& ReadAt) {
            return ReadCounterAndText(ReadAt, TextSize(Options), seen.Counter,
                                      [&](std::string_view Piece) { Text += Piece; });
        },
        &Remark);
    if (failure.Error != platform::TMappingError::None) return Failed(failure);
    TPieceHash hash;
    hash.Add(Text);
    seen.Hash = hash.Value();
    return seen;
}

// With --length: the last look's bytes, and which of them the latest look
// found changed (one bit a byte), so that watch keeps about one block's
// bytes however it changes.
struct TBytesSeen {
    std::string Bytes;
    std::vector<std::uint8_t> Changed;
    bool Any = false;
};

// Up to --length bytes, whatever their layout, compared with Seen's as they
// are read (from zero bytes unless the look before found LengthBefore, the
// same length), which then holds them.
TWatched LookAtBytes(const TOptions& Options, TBytesSeen& Seen, std::optional<std::size_t> LengthBefore,
                     std::string& Remark) {
    TWatched seen;
    const platform::TMappingFailure failure = platform::LookAtAnyMapping(
        Options.Name, *Options.Length,
        [&](std::size_t Length, const platform::TReadAt& ReadAt) {
            seen.Length = Length;
            const std::size_t count = std::min(Length, *Options.Length);
            if (LengthBefore != Length || Seen.Bytes.size() != count) Seen.Bytes.assign(count, '\0');
            Seen.Changed.assign((count + 7) / 8, 0);
            Seen.Any = false;
            TPieceHash hash;
            char piece[64 * 1024];
            for (std::size_t offset = 0; offset < count; offset += sizeof piece) {
                const std::size_t n = std::min(sizeof piece, count - offset);
                if (!ReadAt(offset, piece, n)) return false;
                hash.Add(std::string_view(piece, n));
                for (std::size_t i = 0; i < n; ++i) {
                    char& before = Seen.Bytes[offset + i];
                    if (before == piece[i]) continue;
                    before = piece[i];
                    Seen.Changed[(offset + i) / 8] |= static_cast<std::uint8_t>(1U << ((offset + i) % 8));
                    Seen.Any = true;
                }
            }
            seen.Hash = hash.Value();
            return true;
        },
        &Remark, &seen.Unheld);
    return failure.Error == platform::TMappingError::None ? seen : Failed(failure);
}

// Prints Text in the user's encoding between double quotes, escaped, in
// pieces.
void PrintQuoted(std::string_view Text) {
    platform::TUserTextFromBlock conversion;
    std::string out = "\"";
    for (std::size_t at = 0; at < Text.size(); at += TTextPrinter::kOutputPiece) {
        AppendEscaped(out, conversion.Next(Text.substr(at, TTextPrinter::kOutputPiece)));
        Print(out);
        out.clear();
    }
    AppendEscaped(out, conversion.End());
    Print(out + "\"");
}

// The runs of bytes that Seen found changed, each as OFFSET:HEX, in pieces.
void PrintChangedRuns(const TBytesSeen& Seen) {
    const auto changed = [&](std::size_t At) { return (Seen.Changed[At / 8] >> (At % 8) & 1U) != 0; };
    std::string out;
    bool firstRun = true;
    for (std::size_t at = 0; at < Seen.Bytes.size();) {
        if (!changed(at)) {
            ++at;
            continue;
        }
        char offset[24];
        std::snprintf(offset, sizeof offset, "%s%08zx:", firstRun ? "" : ",", at);
        out += offset;
        firstRun = false;
        for (; at < Seen.Bytes.size() && changed(at); ++at) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(Seen.Bytes[at]));
            out += hex;
            if (out.size() >= TTextPrinter::kOutputPiece) {
                Print(out);
                out.clear();
            }
        }
    }
    Print(out);
}

// A watch line after its time: "gone" for no block, "unheld" for a block
// that nobody holds now, "unreadable why=..." for one that cannot be read;
// the counter and the text; or the length and the runs of bytes that differ
// from the look before's (from zero bytes on the first line, or after a
// change of length), after "unheld" for a block nobody holds.
void PrintWatchLine(const TWatched& Seen, const std::string& Text, const TBytesSeen& Bytes, bool AsBytes) {
    Print(TimeNow() + " ");
    if (Seen.Error == platform::TMappingError::NotFound) {
        Print("gone\n");
    } else if (Seen.Error == platform::TMappingError::NotHeld) {
        Print("unheld\n");
    } else if (Seen.Error != platform::TMappingError::None) {
        Print("unreadable why=" + Quoted(Seen.Why) + "\n");
    } else if (!AsBytes) {
        Print("counter=" + std::to_string(Seen.Counter) + " text=");
        PrintQuoted(Text);
        Print("\n");
    } else {
        Print(std::string(Seen.Unheld ? "unheld " : "") + "length=" + std::to_string(Seen.Length) + " changed=");
        PrintChangedRuns(Bytes);
        Print("\n");
    }
}

// Looks every --interval, printing a line for the first look and for each
// that differs from the one before, until a request to stop (status 0) or
// a closed output (reported by main), also one closed from the start.
int Watch(const TOptions& Options) {
    if (platform::StartedWithoutOutput()) {
        outputError = EBADF;
        return kExitFailed;
    }
    std::optional<TWatched> last;
    std::string lastRemark;
    std::string text;
    TBytesSeen bytes;
    for (;;) {
        std::string remark;
        const std::optional<std::size_t> lengthBefore =
            last && last->Error == platform::TMappingError::None ? std::optional(last->Length) : std::nullopt;
        TWatched seen = Options.Length ? LookAtBytes(Options, bytes, lengthBefore, remark) : LookAtText(Options, text, remark);
        if (remark != lastRemark) ComplainOfRemark(Options.Name, remark);
        lastRemark = remark;
        if (!last || !seen.Same(*last)) {
            PrintWatchLine(seen, text, bytes, Options.Length.has_value());
            last = std::move(seen);
        }
        if (outputError != 0) return kExitFailed;
        if (platform::WaitForStopRequest(Options.Interval)) return kExitOk;
    }
}

// --- Bridge -------------------------------------------------------------

int UsageError(const std::string& Problem);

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
// What the looks take instead of --name and --length: a block as bridge
// names it.
constexpr std::string_view kWholeBlock = "[NAME:LENGTH]";

const TCommand kCommands[] = {
    {"hold", "", ToTranslate("print the arrival number, stay attached until stdin closes\n"
                             "or a request to stop"), 0, 0, Hold, nullptr},
    {"read", "", ToTranslate("print the text"), 0, 0, Read, nullptr},
    {"write", "TEXT", ToTranslate("write TEXT"), 1, 1, Write, nullptr},
    {"lines", "LINE...", ToTranslate("clear, write the lines (each followed by CR LF), print what\n"
                                     "the block holds"), 1, kAny, Lines,
     nullptr},
    {"clear", "", ToTranslate("zero the text area"), 0, 0, Clear, nullptr},
    {"count", "", ToTranslate("print the arrival number"), 0, 0, Count, nullptr},
    {"peek", kWholeBlock.data(), ToTranslate("print the counter and the text without attaching or keeping\n"
                                             "the block alive"), 0, 1,
     nullptr, Peek},
    {"watch", kWholeBlock.data(),
     ToTranslate("print a line for the counter and text, and again at each\n"
                 "change, without attaching, until asked to stop"), 0, 1,
     nullptr, Watch},
    {"discard", kWholeBlock.data(), ToTranslate("remove a block that nobody holds (killed holders', or one\n"
                                                "its bridges let go); a live block is left alone"), 0, 1,
     nullptr, Discard},
    {"dump", kWholeBlock.data(),
     ToTranslate("print the whole block, whoever made it, as offsets, hex and\n"
                 "characters (as xxd), without attaching"), 0, 1, nullptr,
     Dump},
    {"bridge", "NAME:LENGTH...",
     ToTranslate("hold other programs' blocks of LENGTH bytes (at least what\n"
                 "the program maps), uncounted and unwritten, until stdin\n"
                 "closes or a request to stop; with -- PROGRAM [ARGUMENT...]\n"
                 "after them, until PROGRAM and every process it started have\n"
                 "ended"),
     0, kAny, nullptr, Bridge},
};

// The options that only some commands take, and those commands as a usage
// error names them.
struct TCommandOption {
    const char* Option;
    std::vector<std::string_view> Commands;
    const char* Shown;
};
const TCommandOption kCommandOptions[] = {{"--labelled", {"peek"}, "peek"},
                                          {"--interval", {"watch"}, "watch"},
                                          {"--length", {"peek", "watch", "dump", "discard"}, "peek, watch, dump, discard"}};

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
        if (const std::string why = WhyNoArrivalNumber(memory, Options.Name); !why.empty()) {
            // Only an attach that failed fails the command: a counter that
            // another program left at 0 or less is a warning, and the command
            // does its job all the same.
            if (memory.Failure().Error != platform::TMappingError::None) status = kExitFailed;
            Complain(why);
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
        // The command's job was done; the name stays as a killed holder's.
        if (memory.LeaveFailure().Error != platform::TMappingError::None)
            Complain(Filled(Translated("warning: %1: the block's name stays behind: %2"),
                            {Options.Name, platform::TranslatedFailure(memory.LeaveFailure())}));
    }
    return status;
}

// --- Arguments ----------------------------------------------------------

std::string Help() {
    std::string text = Translated(
        "usage: kyoyu-block [--name NAME] [--size N] [--encoding NAME]\n"
        "                   COMMAND [ARGUMENT...]\n"
        "       kyoyu-block --help | --version\n"
        "\n"
        "Take part in a named shared memory block next to the kyoyu windows.\n"
        "\n"
        "Commands:\n");
    // A command or an option in a column of its own, what it does beside
    // it, and that text's further lines under its first; a head too wide for
    // its column has a line of its own, so that every line fits 80 columns.
    const auto add = [&](std::string Head, const std::string& Summary) {
        if (Head.size() >= 17) {
            text += "  " + Head + "\n";
            Head.clear();
        }
        Head.resize(17, ' ');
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
    add("--size N", Filled(Translated("the text area's size in bytes, %1 to %2\n"
                                      "(default %3)"),
                           {std::to_string(kMinSize), std::to_string(kMaxSize), std::to_string(shared::kBlockSize)}));
    add("--encoding NAME", Filled(Translated("the encoding of the block's texts, as iconv names it\n"
                                             "(default %1's, else UTF-8; on Windows the ANSI\n"
                                             "code page, the only one taken)"),
                                  {platform::kEncodingVariable}));
    add("--labelled", Translated("peek: one line, counter=N text=\"...\""));
    add("--interval S", Translated("watch: seconds between looks, 0.001 to 3600 (default 0.2)"));
    add("--length N", Filled(Translated("peek, watch, dump, discard: the whole block's length, N bytes\n"
                                        "(%1 to %2), as bridge's LENGTH, instead of\n"
                                        "--size N-4; watch then follows any program's block as hex"),
                             {std::to_string(kMinLength), std::to_string(kMaxLength)}));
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
    // The options given that only some commands take (kCommandOptions).
    std::vector<std::string> commandOptions;
    bool nameGiven = false;
    bool sizeGiven = false;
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
            nameGiven = true;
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
                                              {option, value, std::to_string(kMinLength), std::to_string(kMaxLength)})));
            parsed.Options.Length = *length;
            commandOptions.push_back(option);
        } else if (const auto size = ParseSize(value)) {
            parsed.Options.Size = *size;
            sizeGiven = true;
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
            if (given == only.Option && std::find(only.Commands.begin(), only.Commands.end(), *command) == only.Commands.end())
                return stop(UsageError(Filled(Translated("%1 goes only with %2"), {given, only.Shown})));
    const std::size_t n = parsed.Options.Arguments.size();
    if (n < parsed.Command->MinArguments || n > parsed.Command->MaxArguments) {
        return stop(UsageError(*parsed.Command->Arguments
                                   ? Filled(Translated("%1 takes %2"), {*command, parsed.Command->Arguments})
                                   : Filled(Translated("%1 takes no arguments"), {*command})));
    }
    // A look takes a block's whole length as bridge does, so that nobody
    // works out --size from it.
    if (sizeGiven && parsed.Options.Length) return stop(UsageError(Translated("give --size or --length, not both")));
    if (parsed.Command->Arguments == kWholeBlock && n == 1) {
        if (nameGiven || sizeGiven || parsed.Options.Length)
            return stop(UsageError(Translated("NAME:LENGTH goes without --name, --size and --length")));
        std::string why;
        const std::optional<TBridged> block = ParseBridged(parsed.Options.Arguments.front(), why);
        if (!block) return stop(UsageError(why));
        parsed.Options.Name = block->Name;
        parsed.Options.Length = block->Length;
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
    if (spoolError != 0) {
        Complain(Filled(Translated("cannot keep the text to print it: %1"), {std::strerror(spoolError)}));
        status = kExitFailed;
    }
    if (outputError != 0) {
        Complain(Filled(Translated("cannot write output: %1"), {std::strerror(outputError)}));
        status = kExitFailed;
    }
    return status;
}
