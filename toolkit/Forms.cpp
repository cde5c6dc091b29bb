// What forms and controls do with every backend: their components, the
// close question, the first showing, the session's end, the layout at the
// window's density and the font in which a caption fits its control.

#include "Forms.h"

#include <functional>
#include <utility>

#include "Application.h"
#include "Backend.h"

namespace toolkit {
namespace {

// Value pixels at From pixels per inch, at To: rounded to the nearest pixel,
// halves away from zero, as Windows' MulDiv rounds.
int ScalePixels(int Value, int To, int From) {
    const long long product = static_cast<long long>(Value) * To;
    const long long half = From / 2;
    return static_cast<int>((product >= 0 ? product + half : product - half) / From);
}

}  // namespace

// --- TForm ----------------------------------------------------------------

TForm::TForm() = default;

TForm::~TForm() {
    // Each control's window first, while its form's window still holds it.
    FComponents.clear();
    FPeer.reset();
}

std::string TForm::Caption() const { return FPeer ? FPeer->Caption() : std::string(); }

void TForm::SetAccessibleDescription(const std::string& Value) {
    if (FPeer) FPeer->SetAccessibleDescription(Value);
}

void TForm::SetCaption(const std::string& Value) {
    if (FPeer) FPeer->SetCaption(Value);
}

TRect TForm::BoundsRect() const { return FPeer ? FPeer->BoundsRect() : TRect{}; }

void TForm::Show() {
    if (FPeer) FPeer->Show();
}

bool TForm::Visible() const { return FPeer && FPeer->Visible(); }

bool TForm::Close() {
    if (!FPeer || !FPeer->HasWindow() || !CloseQuery()) return false;
    CloseAgreed();
    return true;
}

bool TForm::CloseQuery() {
    bool canClose = false;
    CallHandler([&] {
        bool answer = true;
        if (OnCloseQuery) OnCloseQuery(answer);
        canClose = answer;
    });
    return canClose;
}

void TForm::CloseAgreed() {
    FPeer->Close();
    if (Application && Application->MainForm() == this) EndLoop();
}

TControl* TForm::FindComponent(std::string_view Name) const {
    for (const auto& component : FComponents)
        if (component->Name() == Name) return component.get();
    return nullptr;
}

void TForm::AddComponent(std::unique_ptr<TControl> Control) { FComponents.push_back(std::move(Control)); }

void TForm::SetPeer(std::unique_ptr<TFormPeer> Peer) { FPeer = std::move(Peer); }

// --- TFormPeer --------------------------------------------------------------

void TFormPeer::Showing() {
    // Later showings (a restore, a show after a hide) are not a new one.
    if (FShown) return;
    FShown = true;
    CallHandler([this] {
        if (FForm.OnShow) FForm.OnShow();
    });
}

void TFormPeer::CloseRequested() { FForm.Close(); }

bool TFormPeer::SessionEndQueried() {
    // When some other program calls the end off, the form stays, and is
    // asked again next time.
    FSessionAgreed = FForm.CloseQuery();
    return FSessionAgreed;
}

void TFormPeer::SessionEnded(bool Ending) {
    if (!Ending) {
        FSessionAgreed = false;
        return;
    }
    // A forced end asks no question first: the form is asked now, and closes
    // whatever it answers.
    if (!FSessionAgreed) FForm.CloseQuery();
    FForm.CloseAgreed();
}

TRect TFormPeer::Scaled(const TRect& Described) const {
    const int to = PixelsPerInch();
    const int from = FDescription.PixelsPerInch;
    return {ScalePixels(Described.Left, to, from), ScalePixels(Described.Top, to, from),
            ScalePixels(Described.Width, to, from), ScalePixels(Described.Height, to, from)};
}

void TFormPeer::ScaleFont() {
    SetFontHeight(FDescription.FontPointSize > 0
                      ? ScalePixels(FDescription.FontPixelHeight(), PixelsPerInch(), FDescription.PixelsPerInch)
                      : 0);
}

void TFormPeer::ScaleClientArea() { SetClientSize(ScaledClientSize(FrameSize(FDescription.PixelsPerInch))); }

TSize TFormPeer::ScaledClientSize(const TSize& Frame) const {
    const TRect& outer = FDescription.Bounds;
    const TRect client = Scaled({0, 0, outer.Width - Frame.Width, outer.Height - Frame.Height});
    return {client.Width, client.Height};
}

void TFormPeer::DensityChanged() {
    ScaleFont();
    for (const TControlDescription& control : FDescription.Controls)
        FForm.FindComponent(control.Name)->Peer()->SetBoundsRect(Scaled(control.Bounds));
}

int CaptionFontHeight(int Height, const TSize& Room, const std::function<TSize(int Height)>& ExtentAt) {
    // Each height is measured: hinting rounds every glyph, so a caption does
    // not shrink in proportion to its font.
    int height = Height;
    for (; height > 1; --height) {
        const TSize extent = ExtentAt(height);
        if (extent.Width <= Room.Width && extent.Height <= Room.Height) break;
    }
    return height;
}

// --- TControl -------------------------------------------------------------

TControl::TControl(std::string Name) : FName(std::move(Name)) {}

TControl::~TControl() = default;

TRect TControl::BoundsRect() const { return FPeer ? FPeer->BoundsRect() : TRect{}; }

void TControl::SetPeer(std::unique_ptr<TControlPeer> Peer) { FPeer = std::move(Peer); }

}  // namespace toolkit
