#pragma once

#include <string>

namespace classes {

// An integer in decimal, with a minus sign when negative.
inline std::string IntToStr(int Value) { return std::to_string(Value); }

}  // namespace classes
