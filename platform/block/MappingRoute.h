#pragma once
// The one step of each system before every public block call
// (NamedMapping.cpp): the route checks the name, decides which kind of
// block has it, and gives what it learnt on the way as a value that the
// call then uses. Private to platform/.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "LinuxBlock.h"
#include "LinuxBlockSystem.h"
#include "NamedMapping.h"
#include "NamedMappingSystem.h"
#include "Result.h"

namespace platform {

enum class TBlockKind {
    // The Linux block, /dev/shm/NAME (LinuxBlock.cpp): always on POSIX, and
    // for a Windows copy under Wine that shares it.
    Linux,
    // The Windows kernel's named mapping (KernelMapping_win.cpp).
    Kernel,
};

// Whether the system being built for has the kernel's named mappings: the
// block calls hand a Kernel route to them only there.
#ifdef _WIN32
constexpr bool kKernelMappings = true;
#else
constexpr bool kKernelMappings = false;
#endif

struct TRoute {
    TBlockKind Kind = TBlockKind::Linux;
    // Kind Linux: the name by the Linux block's rule.
    linux_block::TBlockName Linux;
    // Kind Kernel: the name as the kernel is given it.
    std::string KernelName;
    // Under Wine, a mapping of the name that a Windows program made first
    // among Wine's own objects, which Linux cannot be shown (Kind Kernel).
    bool WindowsOnly = false;
    // What the user should know of where the block lives, or empty (see
    // TMappingHandle::Remark).
    std::string Remark;
    // What the look at the name found for an attach's Publish.
    TFound Found;
};

// The system's name rule (see CheckMappingName).
TResult<void> CheckName(std::string_view Name);
// BadName, with what is wrong, for a name the system's rule refuses; the
// route of the block under it otherwise.
TResult<TRoute> RouteFor(std::string_view Name);

// The calls on a Kernel route; on Windows only (kKernelMappings), as
// NamedMapping.h says of each public call.
namespace kernel_mapping {

TResult<std::unique_ptr<THolding>> Open(const TRoute& Route);
TResult<std::unique_ptr<THolding>> Create(const TRoute& Route, std::size_t Length);
// As Create, for a bridge: a Windows-only block is refused.
TResult<std::unique_ptr<THolding>> Keep(const TRoute& Route, std::size_t Length);
TResult<void> DiscardStale(const TRoute& Route);
TResult<void> LookAt(const TRoute& Route, std::size_t Length, const std::function<bool(const TReadAt&)>& Look);
TResult<void> LookAtAny(const TRoute& Route, std::size_t Length,
                        const std::function<bool(std::size_t Length, const TReadAt&)>& Look);

}  // namespace kernel_mapping

}  // namespace platform
