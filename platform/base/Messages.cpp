#include "Messages.h"

namespace platform {
namespace {

std::string FilledFrom(std::string_view Text, const std::string_view* Values, std::size_t Count) {
    std::string filled;
    for (std::size_t at = 0; at < Text.size(); ++at) {
        const auto index = at + 1 < Text.size() ? static_cast<std::size_t>(Text[at + 1] - '1') : Count;
        if (Text[at] == '%' && index < Count) {
            filled += Values[index];
            ++at;
        } else {
            filled += Text[at];
        }
    }
    return filled;
}

}  // namespace

std::string Filled(std::string_view Text, std::initializer_list<std::string_view> Values) {
    return FilledFrom(Text, Values.begin(), Values.size());
}

std::string TMessage::Said(const char* Text, const char* Note) const {
    const std::vector<std::string_view> values(FValues.begin(), FValues.end());
    std::string said = FilledFrom(Text, values.data(), values.size());
    if (Note != nullptr) said += std::string(": ") + Note;
    return said;
}

std::string TMessage::English() const { return Empty() ? std::string() : Said(FText, FNote); }

std::string TMessage::InUserLanguage() const {
    return Empty() ? std::string() : Said(Translated(FText), FNote != nullptr ? Translated(FNote) : nullptr);
}

}  // namespace platform
