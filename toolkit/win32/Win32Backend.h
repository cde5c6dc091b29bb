#pragma once
// What the Win32 backend's files share among themselves.

#include <windows.h>

#include <memory>
#include <string>

#include "toolkit/Backend.h"

namespace toolkit {

// The whole text of a window.
std::wstring WindowText(HWND Window);

// Makes the child window of Control on Parent, with the command id Id.
std::unique_ptr<TControlPeer> MakeControlWindow(TControl& Control, const TControlDescription& Description,
                                                HWND Parent, int Id);

}  // namespace toolkit
