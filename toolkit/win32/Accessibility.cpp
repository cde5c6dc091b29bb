// What screen readers find through the system's accessibility proxy (MSAA,
// which UI Automation reads too): the description's accessible names as
// hidden labels, and its descriptions through oleacc's property services.
#include <windows.h>

#include <oleacc.h>

#include <stdexcept>

#include "Win32Backend.h"
#include "platform/Messages.h"
#include "platform/WideText_win.h"

namespace toolkit {
namespace {

// oleacc's identifiers, written out: MinGW's 64-bit libuuid defines them
// beside an IID_IAccessible of its own that clashes with liboleacc's.
constexpr CLSID kAccPropServices = {0xb5f8350b, 0x0548, 0x48b1, {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};
constexpr IID kIAccPropServices = {0x6e26e776, 0x04f0, 0x495d, {0x80, 0xe4, 0x33, 0x30, 0x35, 0x2e, 0x31, 0x69}};
constexpr MSAAPROPID kDescription = {0x4d48dfe4, 0xbd3f, 0x491f, {0xa6, 0x48, 0x49, 0x2d, 0x6f, 0x20, 0xc5, 0x88}};

}  // namespace

// The system's accessibility proxy names an edit box (which has no caption of
// its own) after the static text just before it among its siblings, visible
// or not; so the label is made hidden, and the tab order keeps it there.
TWindowHandle MakeAccessibleLabel(const std::string& Name, HWND Control) {
    if (Name.empty()) return nullptr;
    TWindowHandle label(CreateWindowExW(0, L"STATIC", platform::WideFromUtf8(Name).c_str(), WS_CHILD | SS_NOPREFIX, 0,
                                        0, 0, 0, GetParent(Control), nullptr, GetModuleHandleW(nullptr), nullptr));
    if (!label) throw std::runtime_error(platform::Translated("Cannot make the accessible label of a control"));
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
    if (SUCCEEDED(CoCreateInstance(kAccPropServices, nullptr, CLSCTX_INPROC_SERVER, kIAccPropServices,
                                   reinterpret_cast<void**>(&services)))) {
        // Wine 8 has no such annotations (E_NOTIMPL): its clients find none.
        services->SetHwndPropStr(Window, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, kDescription,
                                 platform::WideFromUtf8(Description).c_str());
        services->Release();
    }
    if (SUCCEEDED(com)) CoUninitialize();
}

}  // namespace toolkit
