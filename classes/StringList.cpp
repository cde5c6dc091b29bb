/*
 * Grows a list line by line, with a linear search per Add under dupIgnore, and joins it on
 * request.
 */
#include "StringList.h"

#include <algorithm>

namespace classes {

void TStringList::Add(std::string Line) {
    // Equality is byte for byte, so "A" and "a" both stay.
    if (Duplicates == TDuplicates::dupIgnore && std::find(FLines.begin(), FLines.end(), Line) != FLines.end())
        return;
    FLines.push_back(std::move(Line));
}

void TStringList::Clear() { FLines.clear(); }

std::string TStringList::Text() const {
    std::string text;
    for (const std::string& line : FLines) {
        text += line;
        // Added after the last line too: "a", "b" give "a\r\nb\r\n".
        text += "\r\n";
    }
    return text;
}

}  // namespace classes
