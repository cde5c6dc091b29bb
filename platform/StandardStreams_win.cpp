#include "StandardStreams.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace platform {

// A Windows handle never takes the place of a missing standard one: writes
// to a stream started without one fail, and nothing else receives them.
void OpenClosedStandardStreams() {}

// The C runtime opens standard output in text mode, which writes every LF as
// CR LF: a block text ending in CR LF would come out as CR CR LF.
void UseByteExactOutput() { _setmode(_fileno(stdout), _O_BINARY); }

}  // namespace platform
