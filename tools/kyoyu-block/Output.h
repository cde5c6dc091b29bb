#pragma once
// What kyoyu-block says: its output, its complaints, and the failures that
// end it. A failure is a value handed up to main (Main.cpp), which says it
// once the command has let go of every block.

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/CodePage.h"
#include "platform/Result.h"

namespace tools {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// As a shell's for a program it cannot find.
constexpr int kExitCannotStart = 127;

constexpr const char* kProgram = "kyoyu-block";

// Why the program ends with another status than 0: the status, and the line
// that says why, empty when it has been said already. A usage error's line
// is followed by the pointer to --help.
struct TFailure {
    int Status = kExitFailed;
    std::string Why;
    bool Usage = false;
};

template <typename TValue = void>
using TOutcome = platform::TResult<TValue, TFailure>;

// A command that failed and has said why.
inline TFailure Failed() { return {kExitFailed, {}}; }
inline TFailure UsageError(std::string Problem) { return {kExitUsage, std::move(Problem), true}; }

// Writes Text to standard output at once; the failure when it could not be
// written (a closed pipe).
TOutcome<> Print(std::string_view Text);
TOutcome<> PrintLine(const std::string& Text);
// Standard output closed before the program started.
TFailure NoOutput();

// One line on standard error, after the program's name.
void Complain(const std::string& Text);
// What stands in the way of reading a block, when something is there.
void ComplainOfRemark(const std::string& Name, const std::string& Remark);

// A text as labelled lines show it: a backslash and a double quote after a
// backslash, tab, CR and LF as \t, \r and \n, other control bytes as \xHH;
// every other byte as it is (a character of the user's encoding).
void AppendEscaped(std::string& Into, std::string_view Text);
std::string Quoted(std::string_view Text);

// How much of a text is converted and printed at a time.
constexpr std::size_t kOutputPiece = 64 * 1024;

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

    TTextPrinter() = default;
    explicit TTextPrinter(bool Quoted) : FQuoted(Quoted) {}

    // A line before the text (peek's counter), or what goes before the
    // text on its line.
    void AddLine(const std::string& Line) { FWaiting += Line + "\n"; }
    void AddHead(const std::string& Head) { FWaiting += Head + (FQuoted ? "\"" : ""); }
    void Add(std::string_view Piece);
    // Prints all that waits and the line end; nothing, and the spool's
    // failure, when the spool failed.
    TOutcome<> End();
    // Drops what waits: the text read so far is not printed after all.
    void Drop();

private:
    struct TClose {
        void operator()(std::FILE* File) const { std::fclose(File); }
    };
    void AddShown(const std::string& Converted);
    // Moves what waits in memory to the spool, made with the first.
    void Spool();

    std::optional<platform::TUserTextFromBlock> FConversion{std::in_place};
    std::string FWaiting;
    std::unique_ptr<std::FILE, TClose> FSpool;
    int FSpoolError = 0;
    bool FQuoted = false;
};

// Prints Text in the user's encoding between double quotes, escaped, in
// pieces.
TOutcome<> PrintQuoted(std::string_view Text);

}  // namespace tools
