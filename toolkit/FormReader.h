#pragma once

#include <string_view>
#include <type_traits>
#include <utility>

#include "Forms.h"
#include "platform/Result.h"

namespace toolkit {

// Builds Form from a description (see FormDescription.h): binds it by name,
// then makes the window and its controls with the description's settings:
// outer frame, caption, colour, font, texts, accessible texts and tab order. The
// failure, naming what does not fit, comes before any window is made; what
// the system throws as the window is made is a failure too.
platform::TResult<void> ReadFormDescription(TForm& Form, std::string_view Description);

// The same, from the description carried in the program as the resource
// named after Form's class in upper case ("TFRAMEFORM").
platform::TResult<void> ReadFormResource(TForm& Form);

// Inside a catch block: the exception being handled, as the failure of a
// call into the toolkit, in the words it has.
platform::TFailure CaughtFailure();

// Runs Call, a step that neutral code asks of the toolkit, so that nothing
// it throws leaves the toolkit: its value, or what it threw as the failure.
template <class TCall>
auto Caught(TCall&& Call) -> platform::TResult<std::invoke_result_t<TCall>> {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<TCall>>) {
            std::forward<TCall>(Call)();
            return {};
        } else {
            return std::forward<TCall>(Call)();
        }
    } catch (...) {
        return CaughtFailure();
    }
}

}  // namespace toolkit
