#pragma once

#include <memory>
#include <string>

#include "platform/Form.h"
#include "platform/StdCtrls.h"
#include "shared/CommonMemory.h"

// The program's window: attaches to the shared block when first shown, shows
// its arrival number as the title, and drives the block from three buttons.
// Controls and handlers are bound by name from the description TFRAMEFORM.
class TFrameForm : public platform::TForm {
    Q_OBJECT
    Q_PROPERTY(platform::TEdit* Edit1 MEMBER Edit1)
    Q_PROPERTY(platform::TEdit* Edit2 MEMBER Edit2)
    Q_PROPERTY(platform::TButton* Button1 MEMBER Button1)
    Q_PROPERTY(platform::TButton* Button2 MEMBER Button2)
    Q_PROPERTY(platform::TButton* Button3 MEMBER Button3)

public:
    TFrameForm();
    // Attaches to the block BlockName instead of the program's own; for tests.
    explicit TFrameForm(std::string BlockName);
    ~TFrameForm() override;

    platform::TEdit* Edit1 = nullptr;
    platform::TEdit* Edit2 = nullptr;
    platform::TButton* Button1 = nullptr;
    platform::TButton* Button2 = nullptr;
    platform::TButton* Button3 = nullptr;

public slots:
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
