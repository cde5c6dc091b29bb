#include "Frame.h"

#include <cstdio>
#include <utility>

#include "classes/SysUtils.h"
#include "platform/StandardStreams.h"
#include "shared/BlockName.h"
#include "toolkit/Dialogs.h"

TFrameForm* FrameForm = nullptr;

TFrameForm::TFrameForm() : TFrameForm(shared::kBlockName) {}

// Only stores the name; nothing is attached until FormShow.
TFrameForm::TFrameForm(std::string BlockName) : FBlockName(std::move(BlockName)) {}

TFrameForm::~TFrameForm() = default;

// The table holds member pointers, not objects, so one static copy, built on the first call,
// serves every instance.
const toolkit::TClassInfo& TFrameForm::ClassType() const {
    static const toolkit::TClassInfo published = toolkit::TClassInfo("TFrameForm")
                                                     .Field("Edit1", &TFrameForm::Edit1)
                                                     .Field("Edit2", &TFrameForm::Edit2)
                                                     .Field("Button1", &TFrameForm::Button1)
                                                     .Field("Button2", &TFrameForm::Button2)
                                                     .Field("Button3", &TFrameForm::Button3)
                                                     .Method("FormShow", &TFrameForm::FormShow)
                                                     .Method("Button1Click", &TFrameForm::Button1Click)
                                                     .Method("Button2Click", &TFrameForm::Button2Click)
                                                     .Method("Button3Click", &TFrameForm::Button3Click)
                                                     .Method("FormCloseQuery", &TFrameForm::FormCloseQuery);
    return published;
}

void TFrameForm::FormShow() {
    Memory = std::make_unique<TCommonMemory>(FBlockName, shared::kBlockSize);
    SetCaption(classes::IntToStr(Memory->UserCount));
    // A title of 0 says only that the block is not there for the buttons:
    // the user, and a screen reader's, are told why, in kyoyu-block's words.
    if (const std::string why = WhyNoArrivalNumber(*Memory, FBlockName); !why.empty()) {
        platform::ReachStartingConsole();
        std::fprintf(stderr, "kyoyu: %s\n", why.c_str());
        SetAccessibleDescription(why);
    }
}

// The boxes hold the system's multi-byte text, which is what the block stores.
void TFrameForm::Button1Click() {
    if (Memory) Memory->WriteText(Edit1->Text());
}

// Without a block this clears Edit2.
void TFrameForm::Button2Click() {
    static const std::string none;
    Edit2->SetText(Memory ? Memory->ReadText() : none);
}

// Without a block the message is still shown, but empty.
void TFrameForm::Button3Click() {
    toolkit::ShowMessage(Memory ? WriteLinesAndReadBack(*Memory, {Edit1->Text(), Edit2->Text()}) : std::string());
}

void TFrameForm::FormCloseQuery([[maybe_unused]] bool& CanClose) {
    // The close is never refused: CanClose stays yes.
    if (!Memory) return;
    Memory->Detach();
    // The one failure of the block the window reports: as the last holder
    // it left the block's name behind (see TCommonMemory::LeaveFailure).
    if (const platform::TMappingFailure& left = Memory->LeaveFailure(); left.Error != platform::TMappingError::None)
        std::fprintf(stderr, "kyoyu: %s: %s\n", FBlockName.c_str(), platform::TranslatedFailure(left).c_str());
    Memory.reset();
}
