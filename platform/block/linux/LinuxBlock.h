#pragma once
// The Linux block: the block "NAME" as the file /dev/shm/NAME, held by one
// protocol for Linux copies and for Windows copies under Wine
// (LinuxBlock.cpp). The named mappings of each system hand their calls to
// it (BlockFile_posix.cpp always, KernelMapping_win.cpp under Wine).
// Private to platform/.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "LinuxBlockSystem.h"
#include "NamedMapping.h"
#include "NamedMappingSystem.h"
#include "Result.h"

namespace platform::linux_block {

// A block's name as a holder was given it, and its file's name in /dev/shm.
struct TBlockName {
    std::string Given;
    std::string FileName;
};

// Prefixes that choose a kernel namespace on Windows and nothing here, as
// the kernel spells them; it takes them in any case.
constexpr std::string_view kLocalPrefix = "Local\\";
constexpr std::string_view kGlobalPrefix = "Global\\";
constexpr std::string_view kNamespacePrefixes[] = {kLocalPrefix, kGlobalPrefix};

// A name's leading "Local\\" or "Global\\", in any case, as the Windows
// kernel spells it (empty when there is none), and the rest of the name.
struct TNamespaced {
    std::string_view Prefix;
    std::string_view Rest;
};
TNamespaced SplitNamespace(std::string_view Name);

// The name rule of the Linux block (docs/block.md): BadName, with what is
// wrong, for a name it cannot take.
TResult<TBlockName> NameFor(std::string_view Name);

// The attaches publish with what the route Found (see TBlockFile::Publish).
// The protocol takes a Length up to kLongestBlock: BadLength above.
TResult<std::unique_ptr<THolding>> Open(const TBlockName& Name, TFound& Found);
TResult<std::unique_ptr<THolding>> Create(const TBlockName& Name, std::size_t Length, TFound& Found);
// As Create, but a stale block of exactly Length bytes is held as it is,
// and the holder never removes the name when it leaves.
TResult<std::unique_ptr<THolding>> Keep(const TBlockName& Name, std::size_t Length, TFound& Found);
TResult<void> DiscardStale(const TBlockName& Name, std::size_t Length);
TResult<void> LookAt(const TBlockName& Name, std::size_t Length, const std::function<bool(const TReadAt&)>& Look);
// Unheld, when given, is set when the object is a block of ours that nobody
// holds now.
TResult<void> LookAtAny(const TBlockName& Name, const std::function<bool(std::size_t Length, const TReadAt&)>& Look,
                        bool* Unheld = nullptr);

}  // namespace platform::linux_block
