#pragma once
// What the Win32 window suites share: one application object per suite,
// and the message boxes of this process, answered with OK from another
// thread as a user would, with what they showed and when they came up.

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/Application.h"

// A suite whose cases make forms: the application object lives while it
// runs, and message boxes are titled with the program's name.
class WindowSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    static toolkit::TApplication* FApplication;
};

// The whole text of a window.
std::wstring TextOf(HWND Window);

// Where a push button draws its caption and its focus frame, as the
// smallest rectangles (edges included) of the pixels each changes when the
// button paints itself with and without it (of the frame, its dotted
// pixels); empty (right < left) for none.
// Expects Control's font to name Described where the machine has that face
// itself, else another; in either case the very face the font mapper
// selects for it (no stand-in), and a proportional one.
void ExpectDescribedOrProportionalFace(HWND Control, const std::wstring& Described);

struct TButtonDrawing {
    RECT Caption;
    RECT FocusFrame;
};
TButtonDrawing DrawingOf(HWND Button);

class TMessageCatcher {
public:
    struct TBox {
        std::wstring Title;
        std::wstring Text;
        RECT Bounds;
        HWND Owner;  // the window it belongs to, if any
        bool Icon;
        std::chrono::steady_clock::time_point Seen;
    };

    TMessageCatcher();
    ~TMessageCatcher();

    std::vector<TBox> Boxes();

private:
    void Watch();
    static BOOL CALLBACK Visit(HWND Window, LPARAM Self);

    std::atomic<bool> FDone{false};
    std::mutex FMutex;
    std::vector<TBox> FBoxes;
    std::thread FThread;
};
