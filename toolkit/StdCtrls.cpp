// Edit boxes and push buttons with every backend: their texts are their
// windows', and a click reaches its handler.
#include "StdCtrls.h"

#include "Application.h"
#include "Backend.h"

namespace toolkit {

TControlKind KindOf(const TControl& Control) {
    return dynamic_cast<const TButton*>(&Control) != nullptr ? TControlKind::Button : TControlKind::Edit;
}

std::string TEdit::Text() const { return Peer() ? Peer()->Text() : std::string(); }

void TEdit::SetText(const std::string& Value) {
    if (Peer()) Peer()->SetText(Value);
}

std::string TButton::Caption() const { return Peer() ? Peer()->Text() : std::string(); }

void TButton::SetCaption(const std::string& Value) {
    if (Peer()) Peer()->SetText(Value);
}

void TButton::Click() {
    CallHandler([this] {
        if (OnClick) OnClick();
    });
}

}  // namespace toolkit
