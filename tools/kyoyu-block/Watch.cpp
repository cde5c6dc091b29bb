// watch: a line for the block as it is, and again at each change, without
// attaching, until a request to stop.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "Commands.h"
#include "Look.h"
#include "platform/Messages.h"
#include "platform/StandardStreams.h"
#include "platform/Termination.h"

namespace tools {

namespace {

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
TWatched NothingSeen(const platform::TMappingFailure& Failure) {
    if (Failure.Error == platform::TMappingError::NotFound) return {Failure.Error, {}, 0, 0, 0, false};
    return {Failure.Error, platform::DescribeFailure(Failure), 0, 0, 0, false};
}

TWatched LookAtText(const TOptions& Options, std::string& Text, std::string& Remark) {
    TWatched seen;
    Text.clear();
    const platform::TResult<void> looked = platform::LookAtMapping(
        Options.Name, BlockLength(Options),
        [&](const platform::TReadAt& ReadAt) {
            return ReadCounterAndText(ReadAt, TextSize(Options), seen.Counter,
                                      [&](std::string_view Piece) { Text += Piece; });
        },
        &Remark);
    if (!looked) return NothingSeen(looked.Error());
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
    const platform::TResult<void> looked = platform::LookAtAnyMapping(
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
    return looked ? seen : NothingSeen(looked.Error());
}

// The runs of bytes that Seen found changed, each as OFFSET:HEX, in pieces.
TOutcome<> PrintChangedRuns(const TBytesSeen& Seen) {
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
            if (out.size() >= kOutputPiece) {
                KYOYU_TRY(Print(out));
                out.clear();
            }
        }
    }
    return Print(out);
}

// A watch line after its time: "gone" for no block, "unheld" for a block
// that nobody holds now, "unreadable why=..." for one that cannot be read;
// the counter and the text; or the length and the runs of bytes that differ
// from the look before's (from zero bytes on the first line, or after a
// change of length), after "unheld" for a block nobody holds.
TOutcome<> PrintWatchLine(const TWatched& Seen, const std::string& Text, const TBytesSeen& Bytes, bool AsBytes) {
    KYOYU_TRY(Print(TimeNow() + " "));
    if (Seen.Error == platform::TMappingError::NotFound) return Print("gone\n");
    if (Seen.Error == platform::TMappingError::NotHeld) return Print("unheld\n");
    if (Seen.Error != platform::TMappingError::None) return Print("unreadable why=" + Quoted(Seen.Why) + "\n");
    if (!AsBytes) {
        KYOYU_TRY(Print("counter=" + std::to_string(Seen.Counter) + " text="));
        KYOYU_TRY(PrintQuoted(Text));
    } else {
        KYOYU_TRY(Print(std::string(Seen.Unheld ? "unheld " : "") + "length=" + std::to_string(Seen.Length) + " changed="));
        KYOYU_TRY(PrintChangedRuns(Bytes));
    }
    return Print("\n");
}

}  // namespace

// Looks every --interval, printing a line for the first look and for each
// that differs from the one before, until a request to stop (status 0) or
// a closed output, also one closed from the start.
TOutcome<> Watch(const TOptions& Options) {
    if (platform::StartedWithoutOutput()) return NoOutput();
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
            KYOYU_TRY(PrintWatchLine(seen, text, bytes, Options.Length.has_value()));
            last = std::move(seen);
        }
        if (platform::WaitForStopRequest(Options.Interval)) return {};
    }
}

}  // namespace tools
