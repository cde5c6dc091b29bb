#pragma once
// The one way to say that a step failed: a result is a value, or the
// failure that says why (Failure.h). KYOYU_TRY hands a failure on to the
// caller and gives the value otherwise. Every step of platform/ says so,
// the block's calls included (only a null handle, view or text lock keeps
// its own failure), and the window's main returns one; a program above
// platform/ (kyoyu-block) keeps its own failures in it.

#include <utility>
#include <variant>

#include "Failure.h"

namespace platform {

template <typename TValue, typename TError = TFailure>
class [[nodiscard]] TResult {
public:
    TResult(TValue Value) : FValue(std::in_place_index<0>, std::move(Value)) {}
    TResult(TError Error) : FValue(std::in_place_index<1>, std::move(Error)) {}

    explicit operator bool() const { return FValue.index() == 0; }
    TValue& Value() { return std::get<0>(FValue); }
    const TValue& Value() const { return std::get<0>(FValue); }
    TValue ReleaseValue() { return std::move(std::get<0>(FValue)); }
    const TError& Error() const { return std::get<1>(FValue); }
    TError ReleaseError() { return std::move(std::get<1>(FValue)); }

private:
    std::variant<TValue, TError> FValue;
};

template <typename TError>
class [[nodiscard]] TResult<void, TError> {
public:
    TResult() = default;
    TResult(TError Error) : FError(std::move(Error)), FFailed(true) {}

    explicit operator bool() const { return !FFailed; }
    void ReleaseValue() {}
    // A default TError (for TFailure, None) when the step went through.
    const TError& Error() const { return FError; }
    TError ReleaseError() { return std::move(FError); }

private:
    TError FError{};
    bool FFailed = false;
};

}  // namespace platform

// The value of Expression, a TResult; or its failure, returned at once from
// the function that uses it.
#define KYOYU_TRY(Expression)                                        \
    __extension__({                                                  \
        auto kyoyuResult = (Expression);                             \
        if (!kyoyuResult) return kyoyuResult.ReleaseError();         \
        kyoyuResult.ReleaseValue();                                  \
    })
