#include "Frame.h"

#include <cstdint>
#include <utility>

#include "platform/Dialogs.h"
#include "platform/SysUtils.h"

TFrameForm* FrameForm = nullptr;

namespace {

constexpr const char* kBlockName = "_comm8086_";
constexpr std::int32_t kBlockSize = 1024;

// The block holds the local 8-bit encoding, which Qt 6 takes as UTF-8 on Unix.
std::string ToBlock(const QString& Text) { return Text.toLocal8Bit().toStdString(); }

QString FromBlock(const std::string& Bytes) {
    return QString::fromLocal8Bit(Bytes.data(), static_cast<qsizetype>(Bytes.size()));
}

}  // namespace

TFrameForm::TFrameForm() : TFrameForm(kBlockName) {}

TFrameForm::TFrameForm(std::string BlockName) : FBlockName(std::move(BlockName)) {}

TFrameForm::~TFrameForm() = default;

void TFrameForm::FormShow() {
    Memory = std::make_unique<TCommonMemory>(FBlockName, kBlockSize);
    SetCaption(platform::IntToStr(Memory->UserCount));
}

void TFrameForm::Button1Click() {
    if (Memory) Memory->WriteText(ToBlock(Edit1->Text()));
}

void TFrameForm::Button2Click() { Edit2->SetText(Memory ? FromBlock(Memory->ReadText()) : QString()); }

void TFrameForm::Button3Click() {
    std::string text;
    if (Memory) {
        Memory->Clear();
        Memory->Lines.Add(ToBlock(Edit1->Text()));
        Memory->Lines.Add(ToBlock(Edit2->Text()));
        Memory->WriteLines();
        text = Memory->ReadText();
    }
    platform::ShowMessage(FromBlock(text));
}

void TFrameForm::FormCloseQuery([[maybe_unused]] bool& CanClose) {
    // The close is never refused: CanClose stays yes.
    Memory.reset();
}
