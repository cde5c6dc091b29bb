// The commands that look at a block without holding it (peek and dump), and
// discard, which removes one that nobody holds.

#include "Look.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Commands.h"
#include "platform/Messages.h"
#include "platform/Termination.h"

namespace tools {

using platform::Filled;
using platform::Translated;

// Bare, the counter and the text on two lines (as kyoyu-block has always
// printed them); --labelled, one line: counter=N text="..." (AppendEscaped).
TOutcome<> Peek(const TOptions& Options) {
    const std::size_t size = TextSize(Options);
    const std::size_t length = BlockLength(Options);
    TTextPrinter printer(Options.Labelled);
    std::string remark;
    platform::TResult<void> looked = platform::LookAtMapping(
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
    if (looked) return printer.End();
    const platform::TMappingFailure failure = looked.ReleaseError();
    // What a peek that found nothing prints (none of the text read before a
    // failure is out): the labelled form prints no line.
    printer.Drop();
    TOutcome<> printed;
    if (!Options.Labelled) printed = Print("0\n\n");
    // Nothing there, or what stands in the way.
    const bool none = failure.Error == platform::TMappingError::NotFound;
    Complain(Filled(Translated("cannot peek at %1: %2"),
                    {Options.Name, none ? Filled(Translated("no live block of %1 bytes"), {std::to_string(length)})
                                        : platform::TranslatedFailure(failure)}));
    KYOYU_TRY(std::move(printed));
    return Failed();
}

namespace {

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

// How much of the block dump copies at a time under its text lock, to print
// once the lock is let go: a dump whose output stalls (a pager, a full
// pipe) keeps no writer out, and a stop request is seen at each piece.
constexpr std::size_t kDumpPiece = 64 * 1024;

}  // namespace

namespace {

// Whether a piece before the last differs now from what dump printed of it
// (Hashes, one a piece of Length bytes), each looked at again as it was
// read: the pieces of a block written while it was dumped may show it at
// different times. An object no longer there, or another under the name,
// changed too. A dump of one piece is one look, and shows one time.
bool ChangedSinceItsPieces(const TOptions& Options, std::size_t Length, const std::vector<std::uint64_t>& Hashes) {
    std::vector<char> piece(kDumpPiece);
    for (std::size_t at = 0; at + 1 < Hashes.size(); ++at) {
        bool same = false;
        const platform::TResult<void> looked = platform::LookAtAnyMapping(
            Options.Name, BlockLength(Options), [&](std::size_t Now, const platform::TReadAt& ReadAt) {
                if (Now != Length) return true;
                const std::size_t offset = at * kDumpPiece;
                const std::size_t count = std::min(kDumpPiece, Length - offset);
                if (!ReadAt(offset, piece.data(), count)) return false;
                TPieceHash hash;
                hash.Add(std::string_view(piece.data(), count));
                same = hash.Value() == Hashes[at];
                return true;
            });
        if (!looked || !same) return true;
    }
    return false;
}

}  // namespace

// The whole block, the text area and the counter, whoever made it; piece by
// piece (kDumpPiece), each a look of its own, so that a large block needs no
// copy of its own. An object of another length than a holder's of this size
// is dumped all the same, and said to be one; so is a block that nobody
// holds now (a bridged block between two sessions). Another object under
// the name between two pieces (another length) ends the dump: what follows
// would not be the same block's. A block written to between its pieces is
// dumped to its end, and said to have been (ChangedSinceItsPieces).
TOutcome<> Dump(const TOptions& Options) {
    const std::size_t expected = BlockLength(Options);
    // The first look's: the object the dump is of.
    std::string remark;
    std::optional<std::size_t> length;
    std::vector<char> piece(kDumpPiece);
    std::vector<std::uint64_t> hashes;
    for (std::size_t offset = 0; !length || offset < *length;) {
        bool unheld = false;
        bool changed = false;
        std::size_t count = 0;
        const platform::TResult<void> looked = platform::LookAtAnyMapping(
            Options.Name, expected,
            [&](std::size_t Length, const platform::TReadAt& ReadAt) {
                if (length && Length != *length) {
                    changed = true;
                    return true;
                }
                count = std::min(kDumpPiece, Length - offset);
                if (!length) length = Length;
                return ReadAt(offset, piece.data(), count);
            },
            offset == 0 ? &remark : nullptr, offset == 0 ? &unheld : nullptr);
        if (!looked || changed) {
            const std::string why = changed ? Filled(Translated("%1 changed while it was read"), {Options.Name})
                                            : platform::TranslatedFailure(looked.Error());
            ComplainOfRemark(Options.Name, remark);
            Complain(Filled(Translated("cannot dump %1: %2"), {Options.Name, why}));
            return Failed();
        }
        if (offset == 0) {
            if (unheld && *length == expected)
                Complain(Filled(Translated("%1: nobody holds it now: the bytes its last holder left"), {Options.Name}));
            if (*length != expected && Options.Length)
                Complain(Filled(Translated("%1 is %2 bytes, not --length %3"),
                                {Options.Name, std::to_string(*length), std::to_string(expected)}));
            else if (*length != expected)
                Complain(Filled(Translated("%1 is %2 bytes, not %3: no block of --size %4"),
                                {Options.Name, std::to_string(*length), std::to_string(expected),
                                 std::to_string(Options.Size)}));
        }
        if (platform::WaitForStopRequest(0)) {
            ComplainOfRemark(Options.Name, remark);
            Complain(Filled(Translated("dump of %1 stopped before its end"), {Options.Name}));
            return Failed();
        }
        TPieceHash hash;
        hash.Add(std::string_view(piece.data(), count));
        hashes.push_back(hash.Value());
        std::string lines;
        for (std::size_t line = 0; line < count; line += 16)
            lines += DumpLine(offset + line, std::string_view(piece.data() + line, std::min<std::size_t>(16, count - line))) + "\n";
        if (TOutcome<> printed = Print(lines); !printed) {
            ComplainOfRemark(Options.Name, remark);
            return printed;
        }
        offset += count;
    }
    ComplainOfRemark(Options.Name, remark);
    if (ChangedSinceItsPieces(Options, *length, hashes))
        Complain(Filled(Translated("warning: %1 changed while it was dumped: its pieces may show it at different times"),
                        {Options.Name}));
    return {};
}

TOutcome<> Discard(const TOptions& Options) {
    std::string remark;
    const platform::TResult<void> discarded = platform::DiscardStaleMapping(Options.Name, BlockLength(Options), &remark);
    ComplainOfRemark(Options.Name, remark);
    if (discarded) return PrintLine(Filled(Translated("removed the stale block %1"), {Options.Name}));
    const platform::TMappingFailure& failure = discarded.Error();
    switch (failure.Error) {
        case platform::TMappingError::NotFound: return PrintLine(Filled(Translated("no stale block %1"), {Options.Name}));
        default:
            Complain(Filled(Translated("cannot discard %1: %2"), {Options.Name, platform::TranslatedFailure(failure)}));
            return Failed();
    }
}

}  // namespace tools
