#pragma once
// The window's layout as app/Frame.ui describes it at 96 dpi, which both
// systems' window tests expect: the form's outer bounds and title, then each
// control's bounds and text, in the description's order.

#include "toolkit/Types.h"

namespace frame_layout {

inline constexpr toolkit::TRect kOuter{192, 114, 309, 228};
inline constexpr const char* kTitle = "共有メモリのテスト";

struct TPlacedControl {
    const char* Name;
    toolkit::TRect Bounds;
    const char* Text;  // an edit box's text, a button's caption (UTF-8)
};

inline constexpr TPlacedControl kControls[] = {
    {"Edit1", {152, 24, 129, 20}, "東京都"},
    {"Edit2", {152, 88, 129, 20}, "京都府"},
    {"Button1", {16, 24, 113, 25}, "共有メモリへ送信"},
    {"Button2", {16, 88, 113, 25}, "共有メモリから受信"},
    {"Button3", {16, 144, 113, 25}, "複数のデータ"},
};

}  // namespace frame_layout
