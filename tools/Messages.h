#pragma once
// kyoyu-block's messages to a person, in the user's language: English as
// written in the source, or its translation from the catalogue (po/ja.po).
// What scripts read (ready, watch's lines, peek's and dump's output) is a
// format, and is never looked up.

#include <initializer_list>
#include <string>
#include <string_view>

namespace tools {

// Marks a message in a constant table for the catalogue; Translated looks
// it up where it is shown.
constexpr const char* ToTranslate(const char* English) { return English; }

// English's translation into the user's language, in the user's encoding;
// English itself where there is none.
const char* Translated(const char* English);

// Text with %1, %2, ... replaced by Values in order, so that a translation
// may put them where its language needs them.
std::string Filled(std::string_view Text, std::initializer_list<std::string_view> Values);

}  // namespace tools
