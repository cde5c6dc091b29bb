#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "classes/Object.h"
#include "classes/StringList.h"
#include "platform/NamedMapping.h"

// One holder of a named shared block: a text area of `Size` bytes followed by
// a 32-bit attach counter. The constructor attaches and counts itself in, the
// destructor counts itself out (unless the counter is unaligned and another
// process keeps the gate: see there) and detaches; a holder still attached
// when the process ends through exit() detaches then. Nothing here reports
// failure: a holder that could not attach reads the empty text and writes
// nothing, and one whose lock was not had in time acts as after a failed
// call; Failure tells a caller that asks why.
class TCommonMemory : public classes::TObject {
public:
    TCommonMemory(const std::string& Name, std::int32_t Size);
    ~TCommonMemory() override;

    // Empties FText, Lines and the whole text area; the counter is kept.
    virtual void Clear();
    // Writes the text form of Lines (each line followed by CR LF).
    virtual void WriteLines();

    // The block's current text (the bytes before the first zero byte), kept
    // in FText until the next text operation.
    const std::string& ReadText();
    // Stores Value followed by four zero bytes, cut to fit the text area,
    // and keeps it whole in FText.
    void WriteText(std::string Value);

    // Gives the block's current text, as ReadText finds it, to Piece in
    // pieces of at most kTextPiece bytes, in order, all under one text lock,
    // so that a text of any length needs no copy of its own (FText is left
    // as it was). Piece must not wait (on an output, say): every writer
    // waits for it. False when the text could not be read (not attached,
    // the lock not had: see Failure), after the pieces read so far.
    static constexpr std::size_t kTextPiece = 64 * 1024;
    bool ReadTextInPieces(const std::function<void(std::string_view)>& Piece);

    classes::TStringList Lines;
    // The value this holder last stored into the attach counter; 0 while not attached.
    std::int32_t UserCount = 0;

    // Why the holder is not attached, or else why a text operation of its
    // did nothing (the first whose lock was not had within the bound); None
    // when neither. For a caller that reports it; the holder itself stays
    // silent.
    const platform::TMappingFailure& Failure() const { return FMemory ? FTextFailure : FMemory.Failure(); }
    // What the user should know of where the block lives (see
    // TMappingHandle::Remark), or empty.
    const std::string& Remark() const { return FHandle.Remark(); }

    // Counts this holder out and detaches, as the destructor would, for a
    // caller that wants to know how that went: Failure then tells why the
    // counter could not be reached (the block cut short by another
    // program), or None. Nothing happens a second time.
    void Detach() noexcept;
    // Why this holder, the last, could not remove the block's name as it
    // left (the name stays, as a killed holder's does, until the next
    // attach resets it), or None.
    const platform::TMappingFailure& LeaveFailure() const { return FLeaveFailure; }

private:
    // Whether the text lock was had; when not, the operation is skipped, as
    // after a failed call, and Failure says why.
    bool Locked(const platform::TTextLock& Lock);
    // Whether Step went through; when not, its failure becomes the text
    // operation's, if it is the first.
    bool Done(platform::TResult<void> Step);
    // Detaches every holder still attached when the process ends through
    // exit() rather than through their destructors (a window whose display
    // went away, a program that calls exit).
    static void DetachAtExit() noexcept;

    platform::TMappingHandle FHandle;
    platform::TMappedView FMemory;
    std::int32_t FSize = 0;
    std::string FName;
    // The text last written or read; emptied by Clear.
    std::string FText;
    platform::TMappingFailure FTextFailure;
    platform::TMappingFailure FLeaveFailure;
};

// The window's Button3 and `kyoyu-block lines`: clears the block (and the
// holder's list), adds Values to Lines, writes them (each followed by CR LF)
// and returns what the block then holds, which is what either shows.
std::string WriteLinesAndReadBack(TCommonMemory& Memory, const std::vector<std::string>& Values);
// The same, with what the block then holds given to Piece (see
// ReadTextInPieces).
bool WriteLinesAndReadBackInPieces(TCommonMemory& Memory, const std::vector<std::string>& Values,
                                   const std::function<void(std::string_view)>& Piece);

// Why Memory has no arrival number, in the words that the window and
// `kyoyu-block` both give the user: it could not attach to the block Name
// (and why), or, as a warning, the counter another program stored was
// already 0 or less. Empty when it has one.
std::string WhyNoArrivalNumber(const TCommonMemory& Memory, const std::string& Name);
