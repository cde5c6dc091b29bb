// What screen readers find through the system's accessibility proxy (MSAA,
// which UI Automation reads too): the description's accessible names as
// hidden labels, and its descriptions through oleacc's property services.
#include <windows.h>

#include <initguid.h>
#include <oleacc.h>

#include <stdexcept>

#include "Win32Backend.h"
#include "platform/WideText_win.h"

namespace toolkit {

// The system's accessibility proxy names an edit box (which has no caption of
// its own) after the static text just before it among its siblings, visible
// or not; so the label is made hidden, and the tab order keeps it there.
TWindowHandle MakeAccessibleLabel(const std::string& Name, HWND Control) {
    if (Name.empty()) return nullptr;
    TWindowHandle label(CreateWindowExW(0, L"STATIC", platform::WideFromUtf8(Name).c_str(), WS_CHILD | SS_NOPREFIX, 0,
                                        0, 0, 0, GetParent(Control), nullptr, GetModuleHandleW(nullptr), nullptr));
    if (!label) throw std::runtime_error("Cannot make the accessible label of a control");
    PlaceBefore(label.get(), Control);
    return label;
}

void PlaceBefore(HWND Window, HWND Next) {
    // SetWindowPos puts a window after the one it is given: after Next's
    // predecessor, or first.
    HWND previous = GetWindow(Next, GW_HWNDPREV);
    if (previous == Window) return;
    SetWindowPos(Window, previous ? previous : HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
}

// An annotation that oleacc keeps with the window itself and shows every
// client, so COM is needed only while it is set.
void DescribeToScreenReaders(HWND Window, const std::string& Description) {
    if (Description.empty()) return;
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IAccPropServices* services = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                   reinterpret_cast<void**>(&services)))) {
        // Wine 8 has no such annotations (E_NOTIMPL): its clients find none.
        services->SetHwndPropStr(Window, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, PROPID_ACC_DESCRIPTION,
                                 platform::WideFromUtf8(Description).c_str());
        services->Release();
    }
    if (SUCCEEDED(com)) CoUninitialize();
}

}  // namespace toolkit
