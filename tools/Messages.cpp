/*
 * Fills one-digit placeholders in a single pass, so a %1 inside an inserted value stays as it is.
 */
#include "Messages.h"

namespace tools {

std::string Filled(std::string_view Text, std::initializer_list<std::string_view> Values) {
    std::string filled;
    for (std::size_t at = 0; at < Text.size(); ++at) {
        // A character below '1' wraps to a huge index, so %0 stays literal, as does a final %.
        const auto index = at + 1 < Text.size() ? static_cast<std::size_t>(Text[at + 1] - '1') : Values.size();
        if (Text[at] == '%' && index < Values.size()) {
            filled += Values.begin()[index];
            ++at;
        } else {
            filled += Text[at];
        }
    }
    return filled;
}

}  // namespace tools
