// A Windows bridge already runs beside its program, in its prefix: no
// command line of PROGRAM is rewritten.

#include "ProtonLaunch.h"

namespace tools {

std::vector<std::string> BridgedThroughProton(const std::vector<std::string>&, const std::vector<std::string>&,
                                              std::string& Why) {
    Why.clear();
    return {};
}

}  // namespace tools
