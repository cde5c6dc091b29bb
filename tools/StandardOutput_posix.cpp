#include "StandardOutput.h"

namespace tools {

// POSIX streams never translate line ends.
void UseByteExactOutput() {}

}  // namespace tools
