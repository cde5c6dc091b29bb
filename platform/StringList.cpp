/*
 * Keeps lines in the order added and joins them into one text.
 */
#include "StringList.h"

#include <algorithm>

namespace platform {

void TStringList::Add(std::string line) {
    // A linear, case-sensitive search; the earlier copy keeps its place.
    if (Duplicates == TDuplicates::dupIgnore && std::find(lines_.begin(), lines_.end(), line) != lines_.end())
        return;
    lines_.push_back(std::move(line));
}

void TStringList::Clear() { lines_.clear(); }

std::string TStringList::Text() const {
    std::string text;
    for (const std::string& line : lines_) {
        text += line;
        // Ends the last line too: "a", "b" give "a\r\nb\r\n".
        text += "\r\n";
    }
    return text;
}

}  // namespace platform
