#pragma once
// The one failure type of the tree: what kind of failure, the system's code
// for it, and its words, kept so that they can be said in English (in a
// format) or in the user's language (to a person). A TResult (Result.h)
// carries it; the block's calls name it TMappingFailure.

#include <utility>

#include "Messages.h"

namespace platform {

enum class TFailureKind {
    None,         // not a failure
    BadName,      // the system cannot take the name
    BadLength,    // a length of 0, or more than the system can map
    NotFound,     // opening: no live block of that name
    NotHeld,      // looking: a block of ours is under the name, but nobody holds it now
    NotOurs,      // an object under the name that some other user or program made
    WrongLength,  // the block exists with a length that does not fit the holder's
    NoSpace,      // the system could not reserve the block's memory
    CutShort,     // another program made the block's file shorter than a holder's view
    TimedOut,     // another process held the block's lock past the bound
    InUse,        // discarding: a live holder has the block
    SystemError,  // another system call failed; SystemCode tells which
};

struct TFailure {
    TFailureKind Error = TFailureKind::None;
    // errno on POSIX, GetLastError() on Windows (under Wine too); 0 when
    // there is none.
    int SystemCode = 0;
    // Why, with what the system showed in it (a path, an owner, a length).
    TMessage Detail;
};

// Detail's Text is a message of the catalogue (po/CMakeLists.txt marks Fail's
// third argument), with %1, %2, ... for Values.
template <typename... TValues>
TFailure Fail(TFailureKind Error, int SystemCode, const char* Text, TValues&&... Values) {
    return {Error, SystemCode, TMessage(Text, std::forward<TValues>(Values)...)};
}
// A Text that is its one value (a path) and nothing to translate.
constexpr const char* kOnlyTheValue = "%1";

}  // namespace platform
