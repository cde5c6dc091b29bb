#pragma once
// What KernelMapping_win.cpp asks of Wine: whether a Windows copy shares the
// Linux block, whose file BlockFile_wine.cpp gives (LinuxBlockSystem.h).
// Private to platform/.

#include <string>

#include "LinuxBlockSystem.h"

namespace platform::wine {

// Whether this process runs under Wine, may share (KYOYU_WINE_SHARE is not
// "0") and reaches the Linux side's /dev/shm; decided once.
bool SharesWithLinux();

// Whether a Windows program, not a copy of ours on the Linux block, made a
// named mapping of the block FileName, in either of the kernel's
// namespaces: a Windows-only block, joined as on Windows. A mapping of the
// file /dev/shm/FileName is a holder's publication, also one whose holders
// were all killed while a Windows program kept it. When it is not, Found is
// what it found of the Linux block's publication, for the attach's Publish.
bool WindowsOnlyBlock(const std::string& FileName, TFound& Found);

// The marker beside a Linux block's named mapping is "NAME" with this.
constexpr const char* kMarkerSuffix = "/linux";

// What a copy that joins a Windows-only block says about it, and why a
// bridge, which is there to show the block to Linux, refuses it.
extern const char* const kWindowsOnlyRemark;
extern const char* const kWindowsOnlyRefusal;

// What both Windows files add to a failure when another object has the
// name: the kernel's words for it ("The handle is invalid.") do not say so.
extern const char* const kNameTakenNote;

}  // namespace platform::wine
