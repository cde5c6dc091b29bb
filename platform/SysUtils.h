#pragma once

#include <QString>

namespace platform {

// An integer in decimal, with a minus sign when negative.
inline QString IntToStr(int Value) { return QString::number(Value); }

}  // namespace platform
