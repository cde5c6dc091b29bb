#pragma once
// What the Win32 backend's files share among themselves.

#include <windows.h>

#include <string>
#include <string_view>

#include "toolkit/FormDescription.h"
#include "toolkit/Forms.h"

namespace toolkit {

// The whole text of a window.
std::wstring WindowText(HWND Window);

// Makes the window of Form, already bound to Description, and its controls'
// windows, with the description's frame, caption, colour, font, texts and
// tab order. The window is not yet shown.
void MakeFormWindow(TForm& Form, const TFormDescription& Description);

// True when Window is the top-level window of a form.
bool IsFormWindow(HWND Window);

// Makes the child window of Control on Parent.
void MakeControlWindow(TControl& Control, const TControlDescription& Description, HWND Parent, int Id);

// A modal message box with one OK button, centred on the screen and titled
// with the application's title; Icon is an MB_ICON value or 0.
void ShowBox(std::wstring_view Text, UINT Icon);

}  // namespace toolkit
