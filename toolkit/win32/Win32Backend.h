#pragma once
// What the Win32 backend's files share among themselves.

#include <windows.h>

#include <memory>
#include <string>

#include "Win32Peers.h"
#include "toolkit/Backend.h"

namespace toolkit {

// The whole text of a window.
std::wstring WindowText(HWND Window);

// Makes the child window of Control on Parent, with the command id Id.
std::unique_ptr<TControlPeer> MakeControlWindow(TControl& Control, const TControlDescription& Description,
                                                HWND Parent, int Id);

// The hidden label that gives Control the accessible name Name, just before
// it among its siblings; null when Name is empty.
TWindowHandle MakeAccessibleLabel(const std::string& Name, HWND Control);

// Puts Window just before Next among their siblings.
void PlaceBefore(HWND Window, HWND Next);

// Gives Window the accessible description Description, where the system
// keeps one (not Wine); nothing when it is empty.
void DescribeToScreenReaders(HWND Window, const std::string& Description);

}  // namespace toolkit
