#pragma once
// The Linux block under Wine, for NamedMapping_win.cpp: what a Windows copy
// does when Wine runs it on Linux, so that it shares the block with the
// Linux copies and with Windows programs that know nothing of ours. Private
// to platform/; see NamedMapping_wine.cpp.

#include <cstddef>
#include <functional>
#include <string>

#include "NamedMapping.h"
#include "NamedMappingSystem.h"

namespace platform::wine {

// Whether this process runs under Wine, may share (KYOYU_WINE_SHARE is not
// "0") and reaches the Linux side's /dev/shm; decided once.
bool SharesWithLinux();

// Whether a Windows program, not a copy of ours on the Linux block, has the
// named mapping Name: a Windows-only block, joined as on Windows.
bool WindowsOnlyBlock(const std::string& Name);

// The marker beside a Linux block's named mapping is "NAME" with this.
constexpr const char* kMarkerSuffix = "/linux";

// What a copy that joins a Windows-only block says about it.
extern const char* const kWindowsOnlyRemark;

TMappingHandle OpenLinuxBlock(const std::string& Name);
TMappingHandle CreateLinuxBlock(const std::string& Name, std::size_t Length);
TMappingFailure DiscardStaleLinuxBlock(const std::string& Name, std::size_t Length);
TMappingFailure LookAtLinuxBlock(const std::string& Name, std::size_t Length,
                                 const std::function<bool(const TReadAt&)>& Look);
TMappingFailure LookAtLinuxFile(const std::string& Name,
                                const std::function<bool(std::size_t Length, const TReadAt&)>& Look);

// The handle's gate, text lock, leaving and view, for a handle whose
// holding has a File.
bool LockGate(TMappingHandle& Handle);
void ReleaseGate(TMappingHandle& Handle) noexcept;
TTextLock LockText(TMappingHandle& Handle, TLockKind Kind);
void UnlockText(std::intptr_t File) noexcept;
void Leave(const TMappingAccess::THolding& Holding) noexcept;
TMappedView MapView(const TMappingHandle& Handle, std::size_t Length);

}  // namespace platform::wine
