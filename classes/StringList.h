#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Object.h"

namespace classes {

// What Add does with a line equal to one already in the list.
enum class TDuplicates { dupIgnore, dupAccept };

// An ordered, unsorted list of byte texts.
class TStringList : public TObject {
public:
    TDuplicates Duplicates = TDuplicates::dupIgnore;

    // Appends `Line` at the end (unless it is a duplicate being ignored).
    void Add(std::string Line);
    void Clear();
    std::size_t Count() const { return FLines.size(); }
    const std::string& operator[](std::size_t Index) const { return FLines.at(Index); }

    // Every line followed by CR LF, in list order; empty for an empty list.
    std::string Text() const;

private:
    std::vector<std::string> FLines;
};

}  // namespace classes
