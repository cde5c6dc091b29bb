/*
 * Sends the program's text to standard output and its complaints to standard error. Standard
 * output is written through Print alone, which flushes each time, so a failed write surfaces as a
 * TFailure at the call that made it. TTextPrinter gathers converted text in FWaiting and moves it
 * to the spool once it reaches kInMemory; End then prints the spool before what still waits, which
 * keeps the text in order.
 */
#include "Output.h"

#include <cerrno>
#include <cstring>

#include "platform/Messages.h"
#include "platform/StandardStreams.h"

namespace tools {

using platform::Filled;
using platform::Translated;

namespace {

// Never 0, even when the failed call left errno unset, because FSpoolError uses 0 for no failure.
int LastError() { return errno != 0 ? errno : EIO; }

TFailure OutputFailure(int Code) {
    return {kExitFailed, Filled(Translated("cannot write output: %1"), {std::strerror(Code)})};
}

TFailure SpoolFailure(int Code) {
    return {kExitFailed, Filled(Translated("cannot keep the text to print it: %1"), {std::strerror(Code)})};
}

}  // namespace

TOutcome<> Print(std::string_view Text) {
    if (std::fwrite(Text.data(), 1, Text.size(), stdout) != Text.size() || std::fflush(stdout) != 0)
        return OutputFailure(LastError());
    return {};
}

TOutcome<> PrintLine(const std::string& Text) { return Print(Text + "\n"); }

TFailure NoOutput() { return OutputFailure(EBADF); }

void Complain(const std::string& Text) { std::fprintf(stderr, "%s: %s\n", kProgram, Text.c_str()); }

void ComplainOfRemark(const std::string& Name, const std::string& Remark) {
    if (!Remark.empty()) Complain(Name + ": " + Remark);
}

void AppendEscaped(std::string& Into, std::string_view Text) {
    for (const char byte : Text) {
        switch (byte) {
            case '\\': Into += "\\\\"; break;
            case '"': Into += "\\\""; break;
            case '\t': Into += "\\t"; break;
            case '\r': Into += "\\r"; break;
            case '\n': Into += "\\n"; break;
            default:
                // Without the cast, bytes from 0x80 up would be escaped where char is signed: 0xe9
                // is then -23, below 0x20. Byte 0x1b becomes \x1b, four characters plus the
                // terminator that fills the array.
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

void TTextPrinter::Add(std::string_view Piece) {
    AddShown(FConversion->Next(Piece));
    if (FWaiting.size() >= kInMemory) Spool();
}

TOutcome<> TTextPrinter::End() {
    AddShown(FConversion->End());
    FWaiting += FQuoted ? "\"\n" : "\n";
    if (FSpoolError != 0) return SpoolFailure(FSpoolError);
    if (FSpool) {
        // The rewind also lets the stream turn from writing to reading.
        std::rewind(FSpool.get());
        std::string piece(kOutputPiece, '\0');
        while (const std::size_t got = std::fread(piece.data(), 1, piece.size(), FSpool.get()))
            KYOYU_TRY(Print(std::string_view(piece).substr(0, got)));
        // fread gives 0 both at the end and on an error, so only this check tells a complete text
        // from a cut one.
        if (std::ferror(FSpool.get())) return SpoolFailure(LastError());
    }
    return Print(FWaiting);
}

void TTextPrinter::Drop() {
    FWaiting.clear();
    FSpool.reset();
    FSpoolError = 0;
    // A new converter, so that no state from the dropped text reaches the next one.
    FConversion.emplace();
}

void TTextPrinter::AddShown(const std::string& Converted) {
    if (FQuoted)
        AppendEscaped(FWaiting, Converted);
    else
        FWaiting += Converted;
}

void TTextPrinter::Spool() {
    if (FSpoolError == 0 && !FSpool) {
        FSpool.reset(platform::OpenOutputSpool());
        if (!FSpool) FSpoolError = LastError();
    }
    if (FSpoolError == 0 && std::fwrite(FWaiting.data(), 1, FWaiting.size(), FSpool.get()) != FWaiting.size())
        FSpoolError = LastError();
    // Cleared even after a failure: later text is discarded, memory stays bounded, and End reports
    // the first error.
    FWaiting.clear();
}

TOutcome<> PrintQuoted(std::string_view Text) {
    platform::TUserTextFromBlock conversion;
    std::string out = "\"";
    // An empty text skips the loop and still prints both quotes.
    for (std::size_t at = 0; at < Text.size(); at += kOutputPiece) {
        AppendEscaped(out, conversion.Next(Text.substr(at, kOutputPiece)));
        KYOYU_TRY(Print(out));
        out.clear();
    }
    AppendEscaped(out, conversion.End());
    return Print(out + "\"");
}

}  // namespace tools
