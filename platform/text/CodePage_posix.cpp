// Blocks hold UTF-8 unless a program names another encoding that iconv
// knows (CP932 for Japanese Windows programs under Wine). Every conversion
// goes through UTF-32 with iconv, which tells a byte that is no character
// of its source (refused from the user, "?" from a block) from a character
// the target lacks (always "?", the whole character). Texts pass as they
// are where both sides have one encoding, and from and to the C locale,
// whose ASCII is bytes: a script under LC_ALL=C moves a block's bytes
// untouched, whatever the block's encoding. What the user gives must be
// characters of the locale, whatever the block's encoding, in every locale
// but C, where every byte is one.

#include "CodePage.h"

#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "CodePageSystem.h"
#include "CodePage_posix.h"
#include "Messages.h"
#include "Utf8.h"

namespace platform {
namespace {

struct TCloseConversion {
    void operator()(iconv_t Conversion) const { iconv_close(Conversion); }
};
using TConversion = std::unique_ptr<std::remove_pointer_t<iconv_t>, TCloseConversion>;

// UTF-32 in the machine's byte order, so that a code unit is a char32_t.
const char* const kUtf32 = std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE";
constexpr char32_t kQuestionMark = U'?';
// "?" as a decoder gives it, and as an encoder to any encoding taken here
// (each has it as ASCII's byte).
const std::string_view kQuestionMarkUnit(reinterpret_cast<const char*>(&kQuestionMark), sizeof kQuestionMark);
const std::string_view kQuestionMarkByte("?");

TConversion OpenConversion(const char* To, const char* From) {
    const iconv_t opened = iconv_open(To, From);
    return TConversion(opened == reinterpret_cast<iconv_t>(-1) ? nullptr : opened);
}

// An encoding and iconv's conversions between it and UTF-32.
struct TEncoding {
    explicit TEncoding(const std::string& EncodingName)
        : Name(EncodingName),
          Utf8(NamesUtf8(EncodingName)),
          Decoder(OpenConversion(kUtf32, EncodingName.c_str())),
          Encoder(OpenConversion(EncodingName.c_str(), kUtf32)) {}

    // Whether iconv knows it.
    bool Known() const { return Decoder && Encoder; }

    std::string Name;
    bool Utf8;
    TConversion Decoder;
    TConversion Encoder;
};

// Whether texts of one are texts of the other as they stand.
bool Alike(const TEncoding& One, const TEncoding& Other) {
    return (One.Utf8 && Other.Utf8) || strcasecmp(One.Name.c_str(), Other.Name.c_str()) == 0;
}

const TEncoding& Utf8Encoding() {
    static const TEncoding utf8("UTF-8");
    return utf8;
}

// Set by UseBlockEncodingNamed; UTF-8 until then.
std::unique_ptr<TEncoding> blockEncoding;
// Set by UseUserEncoding; none for the C locale, whose texts pass as they are.
std::unique_ptr<TEncoding> userEncoding;

const TEncoding& Block() { return blockEncoding ? *blockEncoding : Utf8Encoding(); }

// Converts Text as far as it goes, in the conversion's state: where the
// source holds no character (a byte that starts none) or the target lacks
// one, Skip bytes of the source give way to Replacement; without one,
// false. A character cut short at the end is left, its bytes counted in
// Left, when More may follow; else it is taken as bytes that start none.
bool ConvertPiece(iconv_t Conversion, std::string_view Text, std::size_t Skip, const std::string_view* Replacement,
                  bool More, std::string& Out, std::size_t& Left) {
    char* in = const_cast<char*>(Text.data());
    std::size_t inLeft = Text.size();
    char buffer[256];
    while (inLeft > 0) {
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t done = iconv(Conversion, &in, &inLeft, &out, &outLeft);
        Out.append(buffer, static_cast<std::size_t>(out - buffer));
        if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        if (errno == EINVAL && More) break;
        // EILSEQ, or EINVAL for a character cut short at the end.
        if (Replacement == nullptr) return false;
        Out += *Replacement;
        const std::size_t skipped = std::min(Skip, inLeft);
        in += skipped;
        inLeft -= skipped;
    }
    Left = inLeft;
    return true;
}

// The conversion's closing bytes (a shift back to its first state) into Out.
void EndConversion(iconv_t Conversion, std::string& Out) {
    char buffer[256];
    char* out = buffer;
    std::size_t outLeft = sizeof buffer;
    iconv(Conversion, nullptr, nullptr, &out, &outLeft);
    Out.append(buffer, static_cast<std::size_t>(out - buffer));
}

// Converts Text whole, from the conversion's first state (see ConvertPiece).
bool Convert(iconv_t Conversion, std::string_view Text, std::size_t Skip, const std::string_view* Replacement,
             std::string& Out) {
    iconv(Conversion, nullptr, nullptr, nullptr, nullptr);
    std::size_t left = 0;
    if (!ConvertPiece(Conversion, Text, Skip, Replacement, false, Out, left)) return false;
    EndConversion(Conversion, Out);
    return true;
}

// Text in UTF-32 (as bytes); a byte that starts no character becomes "?",
// or, when Strict, gives none.
std::optional<std::string> Decode(const TEncoding& Encoding, std::string_view Text, bool Strict) {
    std::string unicode;
    if (!Convert(Encoding.Decoder.get(), Text, 1, Strict ? nullptr : &kQuestionMarkUnit, unicode)) return std::nullopt;
    return unicode;
}

// UTF-32 text in Encoding; a character it lacks becomes "?", which every
// encoding taken here has as ASCII's byte.
std::string Encode(const TEncoding& Encoding, std::string_view Unicode) {
    std::string encoded;
    Convert(Encoding.Encoder.get(), Unicode, sizeof(char32_t), &kQuestionMarkByte, encoded);
    return encoded;
}

std::string Recode(const TEncoding& From, const TEncoding& To, std::string_view Text) {
    return Encode(To, *Decode(From, Text, false));
}

// The bytes of the character at the start of Text, which is not empty:
// iconv stops after one character when its output has room for one code
// unit (wider rooms for the few characters that decode to more than one).
// A byte that starts no character stands alone.
std::size_t CharacterLength(iconv_t Decoder, std::string_view Text) {
    char32_t units[4];
    for (std::size_t room = sizeof(char32_t); room <= sizeof units; room *= 2) {
        char* in = const_cast<char*>(Text.data());
        std::size_t inLeft = Text.size();
        char* out = reinterpret_cast<char*>(units);
        std::size_t outLeft = room;
        iconv(Decoder, &in, &inLeft, &out, &outLeft);
        if (in != Text.data()) return static_cast<std::size_t>(in - Text.data());
        if (errno != E2BIG) break;
    }
    return 1;
}

// What a block's encoding must keep as ASCII's own single bytes: lines end
// in CR LF, "?" stands for what it lacks, the window titles itself with its
// arrival number in digits, and a zero byte ends a text. So the printable
// characters, tab and line ends; not backslash and tilde, whose places some
// encodings give the yen sign and the overline of JIS X 0201.
std::string_view AsciiItKeeps() {
    static const std::string ascii = [] {
        std::string characters = "\t\n\r";
        for (char c = ' '; c <= '~'; ++c)
            if (c != '\\' && c != '~') characters += c;
        return characters;
    }();
    return ascii;
}

bool KeepsAscii(const TEncoding& Encoding) {
    std::string unicode;
    for (const char c : AsciiItKeeps()) {
        const auto unit = static_cast<char32_t>(c);
        unicode.append(reinterpret_cast<const char*>(&unit), sizeof unit);
    }
    return Decode(Encoding, AsciiItKeeps(), true) == unicode && Encode(Encoding, unicode) == AsciiItKeeps();
}

}  // namespace

TResult<void> UseBlockEncodingNamed(const std::string& Name) {
    // iconv's suffixes would trade the "?" for a look-alike or for nothing.
    if (Name.find("//") != std::string::npos)
        return Fail(TFailureKind::BadName, 0, "iconv's suffixes (//TRANSLIT, //IGNORE) are not taken");
    auto encoding = std::make_unique<TEncoding>(Name);
    if (!encoding->Known()) return Fail(TFailureKind::BadName, 0, "iconv knows no such encoding (iconv -l lists them)");
    if (!KeepsAscii(*encoding))
        return Fail(TFailureKind::BadName, 0, "blocks need an encoding that keeps ASCII as its own single bytes");
    blockEncoding = std::move(encoding);
    return {};
}

TCharacterLength BlockCharacterWalk() {
    const TEncoding& block = Block();
    if (block.Utf8) return {};
    // The decoder's state starts anew with each walk.
    iconv(block.Decoder.get(), nullptr, nullptr, nullptr, nullptr);
    return [Decoder = block.Decoder.get()](std::string_view Rest) { return CharacterLength(Decoder, Rest); };
}

TResult<void> UseUserEncoding() {
    const char* codeset = nl_langinfo(CODESET);
    if (std::strcmp(codeset, "ANSI_X3.4-1968") == 0) return {};
    auto encoding = std::make_unique<TEncoding>(codeset);
    if (!encoding->Known()) return Fail(TFailureKind::BadName, 0, "cannot convert texts of the locale's encoding %1", codeset);
    userEncoding = std::move(encoding);
    return {};
}

std::optional<std::string> BlockTextFromUser(std::string_view Text) {
    if (!userEncoding) return std::string(Text);
    // Checked also where the block's encoding is the locale's, so that a
    // text is refused or taken alike in every locale.
    const std::optional<std::string> unicode = Decode(*userEncoding, Text, true);
    if (!unicode) return std::nullopt;
    if (Alike(*userEncoding, Block())) return std::string(Text);
    return Encode(Block(), *unicode);
}

// Conversions of their own, whose state lasts from one piece to the next;
// none where the bytes pass as they are.
struct TUserTextFromBlock::TInsides {
    TConversion Decoder;
    TConversion Encoder;
    // The start of a character that the last piece cut short.
    std::string Unfinished;
};

TUserTextFromBlock::TUserTextFromBlock() {
    if (!userEncoding || Alike(*userEncoding, Block())) return;
    FInsides = std::make_unique<TInsides>();
    FInsides->Decoder = OpenConversion(kUtf32, Block().Name.c_str());
    FInsides->Encoder = OpenConversion(userEncoding->Name.c_str(), kUtf32);
}

TUserTextFromBlock::~TUserTextFromBlock() = default;

std::string TUserTextFromBlock::Next(std::string_view Piece) {
    if (!FInsides) return std::string(Piece);
    std::string text = std::exchange(FInsides->Unfinished, {});
    text.append(Piece);
    std::string unicode;
    std::size_t left = 0;
    ConvertPiece(FInsides->Decoder.get(), text, 1, &kQuestionMarkUnit, true, unicode, left);
    FInsides->Unfinished = text.substr(text.size() - left);
    std::string converted;
    ConvertPiece(FInsides->Encoder.get(), unicode, sizeof(char32_t), &kQuestionMarkByte, false, converted, left);
    return converted;
}

std::string TUserTextFromBlock::End() {
    if (!FInsides) return {};
    std::string unicode;
    std::size_t left = 0;
    ConvertPiece(FInsides->Decoder.get(), std::exchange(FInsides->Unfinished, {}), 1, &kQuestionMarkUnit, false,
                 unicode, left);
    EndConversion(FInsides->Decoder.get(), unicode);
    std::string converted;
    ConvertPiece(FInsides->Encoder.get(), unicode, sizeof(char32_t), &kQuestionMarkByte, false, converted, left);
    EndConversion(FInsides->Encoder.get(), converted);
    return converted;
}

std::string BlockTextFromUtf8(std::string_view Text) {
    if (Block().Utf8) return std::string(Text);
    return Recode(Utf8Encoding(), Block(), Text);
}

std::string Utf8TextFromBlock(std::string_view Text) {
    if (Block().Utf8) return std::string(Text);
    return Recode(Block(), Utf8Encoding(), Text);
}

}  // namespace platform
