#pragma once
// What every part of the toolkit shares: handler types, rectangles and sizes.

#include <functional>

namespace toolkit {

// A handler of an event that only says that it happened.
using TNotifyEvent = std::function<void()>;
// A handler of a close question; CanClose starts at yes and a handler may
// set it to no to call the close off.
using TCloseQueryEvent = std::function<void(bool& CanClose)>;

// A position and size in pixels.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    friend bool operator==(const TRect&, const TRect&) = default;
};

// A width and height in pixels.
struct TSize {
    int Width = 0;
    int Height = 0;
    friend bool operator==(const TSize&, const TSize&) = default;
};

}  // namespace toolkit
