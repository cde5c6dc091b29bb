#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Types.h"
#include "Controls.h"
#include "TypInfo.h"

namespace toolkit {

// The backend's side of a form, its top-level window (see Backend.h).
class TFormPeer;

// A top-level window whose controls and handlers come from its description
// (see FormReader.h). OnShow fires once, when the form is first about to
// become visible, before the user can click anything; OnCloseQuery fires
// when it is asked to close (its close button, a request to stop the
// program, the session ending), with a can-close answer that starts at yes.
// What a handler throws is shown (TApplication::HandleException).
class TForm {
public:
    TForm();
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;
    virtual ~TForm();

    // The published table of the concrete class: its name, the control
    // fields and the handlers that descriptions bind by name.
    virtual const TClassInfo& ClassType() const = 0;

    // The name its description gives it ("FrameForm").
    const std::string& Name() const { return FName; }
    void SetName(std::string Value) { FName = std::move(Value); }

    // The title.
    std::string Caption() const;
    void SetCaption(const std::string& Value);
    // What screen readers say of the form after its title, in place of its
    // description's text: a message to the user, as platform/base/Messages.h
    // gives it.
    void SetAccessibleDescription(const std::string& Value);

    // The outer frame on the screen, title bar included.
    TRect BoundsRect() const;

    void Show();
    bool Visible() const;
    // Asks the close question and closes when the answer is yes; true when
    // the form closed. A form whose window is gone is not asked.
    bool Close();

    TNotifyEvent OnShow;
    TCloseQueryEvent OnCloseQuery;

    // The controls its description made, owned, in the description's order.
    const std::vector<std::unique_ptr<TControl>>& Components() const { return FComponents; }
    TControl* FindComponent(std::string_view Name) const;
    void AddComponent(std::unique_ptr<TControl> Control);

    // Null until the backend has made the window.
    TFormPeer* Peer() const { return FPeer.get(); }
    void SetPeer(std::unique_ptr<TFormPeer> Peer);

private:
    friend class TFormPeer;
    // The close question; a handler that throws has not agreed.
    bool CloseQuery();
    // Closes the window once the close question has agreed; the main form's
    // close ends the loop.
    void CloseAgreed();

    std::string FName;
    std::vector<std::unique_ptr<TControl>> FComponents;
    std::unique_ptr<TFormPeer> FPeer;
};

}  // namespace toolkit
