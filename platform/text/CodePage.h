#pragma once
// The code page in which blocks hold their texts, and the user's own
// encoding, in which a command line gives texts and reads them back. On
// POSIX the block's encoding is UTF-8 unless a program names another that
// iconv knows, so that Linux copies can share a block with Windows programs
// of an ANSI code page; the user's is the locale's. On Windows both are the
// ANSI code page.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Result.h"

namespace platform {

// The environment variable that names the block's encoding, for every
// program of the project.
inline constexpr char kEncodingVariable[] = "KYOYU_ENCODING";

// Takes the block's encoding: the one Chosen names (a command line's
// option, ChosenBy, e.g. "--encoding"), else the one KYOYU_ENCODING names,
// else the system's own. The failure ("bad --encoding 'X': ...") when the
// system cannot use it. Called once, before any text is converted or cut;
// until then the system's own is used.
TResult<void> UseBlockEncoding(const std::optional<std::string>& Chosen, std::string_view ChosenBy);

// The length of the longest start of Text that has at most Room bytes and
// does not end inside a character of the code page.
std::size_t FitCharacters(std::string_view Text, std::size_t Room);

// Takes the user's encoding from the locale the program took at its start
// (TakeUserLocale, on POSIX); the failure when its texts cannot be
// converted. Called once, before the two conversions below.
TResult<void> UseUserEncoding();

// Text the user gave, in the code page, where a character the code page
// lacks becomes "?"; empty when the text is not valid in the user's
// encoding (in every locale but C, whose bytes are all taken as they are).
std::optional<std::string> BlockTextFromUser(std::string_view Text);

// A block's text in the user's encoding, given in pieces as it is read, so
// that a long text needs no copy of its own: a character cut between two
// pieces is converted whole. A character that encoding lacks, and a byte
// that is no character of the code page, becomes "?".
class TUserTextFromBlock {
public:
    TUserTextFromBlock();
    TUserTextFromBlock(const TUserTextFromBlock&) = delete;
    TUserTextFromBlock& operator=(const TUserTextFromBlock&) = delete;
    ~TUserTextFromBlock();

    // Piece in the user's encoding, after what the pieces before it left
    // unfinished; a character that Piece leaves unfinished waits for the
    // next.
    std::string Next(std::string_view Piece);
    // What the last piece left unfinished: a character cut short at the end
    // of the text.
    std::string End();

    // What the system keeps of the conversion, its own.
    struct TInsides;

private:
    std::unique_ptr<TInsides> FInsides;
};

}  // namespace platform
