// POSIX hands main its arguments as the user's bytes already.
#include "ProgramArguments.h"

namespace platform {

TProgramArguments::TProgramArguments(int ArgumentCount, char** Arguments)
    : FValues(Arguments, Arguments + ArgumentCount) {
    FValues.push_back(nullptr);
}

}  // namespace platform
