#pragma once

#include <cstdint>
#include <string>

#include "platform/NamedMapping.h"
#include "platform/Object.h"
#include "platform/StringList.h"

// One holder of a named shared block: a text area of `Size` bytes followed by
// a 32-bit attach counter. The constructor attaches and counts itself in, the
// destructor counts itself out and detaches. Nothing here reports failure: a
// holder that could not attach reads the empty text and writes nothing.
class TCommonMemory : public platform::TObject {
public:
    TCommonMemory(const std::string& Name, std::int32_t Size);
    ~TCommonMemory() override;

    // Empties FText, Lines and the whole text area; the counter is kept.
    virtual void Clear();
    // Writes the text form of Lines (each line followed by CR LF).
    virtual void WriteLines();

    // The block's current text: the bytes before the first zero byte.
    std::string ReadText();
    // Stores Value followed by four zero bytes, cut to fit the text area.
    void WriteText(const std::string& Value);

    platform::TStringList Lines;
    // The value this holder last stored into the attach counter; 0 while not attached.
    std::int32_t UserCount = 0;

    // Why the holder is not attached (TMappingError::None when it is), for a
    // caller that reports it; the holder itself stays silent.
    const platform::TMappingFailure& Failure() const { return FMemory.Failure(); }

private:
    platform::TMappingHandle FHandle;
    platform::TMappedView FMemory;
    std::int32_t FSize = 0;
    std::string FName;
    std::string FText;
};
