#pragma once

#include <memory>
#include <string>

#include "shared/CommonMemory.h"
#include "toolkit/Forms.h"
#include "toolkit/StdCtrls.h"

// The program's window: attaches to the shared block when first shown, shows
// its arrival number as the title, and drives the block from three buttons.
// Controls and handlers are bound by name from the description TFRAMEFORM,
// through the table ClassType publishes.
class TFrameForm : public toolkit::TForm {
public:
    TFrameForm();
    // Attaches to the block BlockName instead of the program's own; for tests.
    explicit TFrameForm(std::string BlockName);
    ~TFrameForm() override;

    const toolkit::TClassInfo& ClassType() const override;

    toolkit::TEdit* Edit1 = nullptr;
    toolkit::TEdit* Edit2 = nullptr;
    toolkit::TButton* Button1 = nullptr;
    toolkit::TButton* Button2 = nullptr;
    toolkit::TButton* Button3 = nullptr;

    void FormShow();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void FormCloseQuery(bool& CanClose);

private:
    std::string FBlockName;
    // From FormShow to FormCloseQuery. Empty afterwards, when someone else
    // has called the close off: the buttons then act as on a block that
    // could not be attached.
    std::unique_ptr<TCommonMemory> Memory;
};

extern TFrameForm* FrameForm;
