#pragma once
// Messages to a person, in the user's language: English as written in the
// source, or its translation from the catalogue (po/ja.po), for every
// program of the project (one text domain, "kyoyu"). What scripts read
// (ready, watch's lines, peek's and dump's output) is a format, and is
// never looked up.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Marks a message in a constant table for the catalogue; Translated looks
// it up where it is shown.
constexpr const char* ToTranslate(const char* English) { return English; }

// Takes the user's language and encoding from the environment, once, at
// the program's start (StartProgram): on POSIX the locale (LANG, LC_ALL and
// the rest), which gettext and the user's encoding (CodePage.h) then follow.
// Windows asks the system at each lookup, so there it takes nothing.
void TakeUserLocale();

// English's translation into the user's language, in the user's encoding;
// English itself where there is none.
const char* Translated(const char* English);

// Text with %1, %2, ... replaced by Values in order, so that a translation
// may put them where its language needs them.
std::string Filled(std::string_view Text, std::initializer_list<std::string_view> Values);

// A message kept for later, with the values of its placeholders, so that
// it can be said in English (where it becomes part of a format) or in the
// user's language (where a person reads it). Text is a message of the
// catalogue, marked where it is written.
class TMessage {
public:
    TMessage() = default;
    template <typename... TValues>
    explicit TMessage(const char* Text, TValues&&... Values)
        : FText(Text), FValues{std::string(std::forward<TValues>(Values))...} {}

    // The message with Note, a message of its own, after it ("...: Note").
    TMessage Noted(const char* Note) const {
        TMessage noted = *this;
        noted.FNote = Note;
        return noted;
    }

    bool Empty() const { return FText == nullptr; }
    std::string English() const;
    std::string InUserLanguage() const;

    bool operator==(const TMessage& Other) const { return English() == Other.English(); }

private:
    std::string Said(const char* Text, const char* Note) const;

    const char* FText = nullptr;
    std::vector<std::string> FValues;
    const char* FNote = nullptr;
};

}  // namespace platform
