// The command table, and the commands that attach as one holder of the block
// and detach at the end.

#include "Commands.h"

#include <string>

#include "platform/Messages.h"
#include "platform/Termination.h"
#include "shared/CommonMemory.h"

namespace tools {

using platform::Filled;
using platform::ToTranslate;
using platform::Translated;

TOutcome<> PrintAndWaitForRelease(const std::string& Line) {
    TOutcome<> printed;
    platform::WaitForRelease([&] { printed = PrintLine(Line); });
    return printed;
}

namespace {

TOutcome<> Hold(TCommonMemory& Memory, const TOptions&) {
    if (Memory.Failure().Error == platform::TMappingError::None)
        return PrintAndWaitForRelease(std::to_string(Memory.UserCount));
    return PrintLine(std::to_string(Memory.UserCount));
}

// Texts are printed in the user's encoding; the block holds the code page's.
// A read that failed prints the empty text, as a failed call reads.
TOutcome<> Read(TCommonMemory& Memory, const TOptions&) {
    TTextPrinter printer;
    if (!Memory.ReadTextInPieces([&](std::string_view Piece) { printer.Add(Piece); })) printer.Drop();
    return printer.End();
}

TOutcome<> Write(TCommonMemory& Memory, const TOptions& Options) {
    Memory.WriteText(Options.Arguments.front());
    return {};
}

TOutcome<> Lines(TCommonMemory& Memory, const TOptions& Options) {
    TTextPrinter printer;
    if (!WriteLinesAndReadBackInPieces(Memory, Options.Arguments, [&](std::string_view Piece) { printer.Add(Piece); }))
        printer.Drop();
    return printer.End();
}

TOutcome<> Clear(TCommonMemory& Memory, const TOptions&) {
    Memory.Clear();
    return {};
}

TOutcome<> Count(TCommonMemory& Memory, const TOptions&) { return PrintLine(std::to_string(Memory.UserCount)); }

constexpr std::size_t kAny = static_cast<std::size_t>(-1);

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

// As one holder of the block: what stood in the way of the attach, the text
// operation or the detach is said as it is learnt; the command's own output
// failure comes last, once the block is let go.
TOutcome<> RunAttached(const TCommand& Command, const TOptions& Options) {
    bool failed = false;
    TOutcome<> done;
    {
        TCommonMemory memory(Options.Name, Options.Size);
        if (!memory.Remark().empty()) Complain(Options.Name + ": " + memory.Remark());
        if (const std::string why = WhyNoArrivalNumber(memory, Options.Name); !why.empty()) {
            // Only an attach that failed fails the command: a counter that
            // another program left at 0 or less is a warning, and the command
            // does its job all the same.
            if (memory.Failure().Error != platform::TMappingError::None) failed = true;
            Complain(why);
        }
        done = Command.Attached(memory, Options);
        // A text operation whose lock was not had did nothing.
        if (!failed && memory.Failure().Error != platform::TMappingError::None) {
            failed = true;
            Complain(Options.Name + ": " + platform::TranslatedFailure(memory.Failure()));
        }
        // A counter that could not be reached to count us out.
        memory.Detach();
        if (!failed && memory.Failure().Error != platform::TMappingError::None) {
            failed = true;
            Complain(Options.Name + ": " + platform::TranslatedFailure(memory.Failure()));
        }
        // The command's job was done; the name stays as a killed holder's.
        if (memory.LeaveFailure().Error != platform::TMappingError::None)
            Complain(Filled(Translated("warning: %1: the block's name stays behind: %2"),
                            {Options.Name, platform::TranslatedFailure(memory.LeaveFailure())}));
    }
    KYOYU_TRY(std::move(done));
    if (failed) return Failed();
    return {};
}

}  // namespace

std::span<const TCommand> Commands() { return kCommands; }

const TCommand* FindCommand(std::string_view Name) {
    for (const TCommand& command : kCommands)
        if (Name == command.Name) return &command;
    return nullptr;
}

TOutcome<> Run(const TCommand& Command, const TOptions& Options) {
    return Command.Attached ? RunAttached(Command, Options) : Command.Alone(Options);
}

}  // namespace tools
