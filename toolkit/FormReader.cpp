// Descriptions with every backend: read with the system's XML reader, bound
// by name, then made into windows; and found among the program's resources.
#include "FormReader.h"

#include <cctype>
#include <stdexcept>
#include <string>

#include "Backend.h"
#include "FormDescription.h"
#include "platform/Messages.h"

namespace toolkit {

using platform::Filled;
using platform::Translated;

// Reports by throwing; Caught in ReadFormDescription turns the exception into the failure its
// caller gets.
void FailDescription(const std::string& Message) { throw std::runtime_error(Message); }

namespace {

// Throws, naming what does not fit (FailDescription).
void ReadDescription(TForm& Form, std::string_view Description) {
    TDescriptionBuilder builder;
    if (const std::optional<TXmlError> error = ReadXml(Description, builder))
        FailDescription(error->Reason.empty()
                            ? Filled(Translated("Form description unreadable at line %1"), {std::to_string(error->Line)})
                            : Filled(Translated("Form description unreadable at line %1: %2"),
                                     {std::to_string(error->Line), error->Reason}));
    const TFormDescription description = builder.Finish();
    // Must come before the window: it makes the components that the loop below looks up, and a
    // description that does not fit throws here with no window made.
    BindDescription(Form, description);

    std::unique_ptr<TFormPeer> owned = MakeFormPeer(Form, description);
    TFormPeer& window = *owned;
    // The form takes ownership, but the peer itself does not move, so window stays valid.
    Form.SetPeer(std::move(owned));
    // At 144 pixels per inch, 9 points drawn at 96 go from 12 pixels to 18.
    window.ScaleFont();
    for (const TControlDescription& control : description.Controls) {
        TControl& component = *Form.FindComponent(control.Name);
        // Only the copy is scaled; the description keeps its own pixels, from which DensityChanged
        // scales afresh, so rounding never adds up.
        TControlDescription placed = control;
        placed.Bounds = window.Scaled(control.Bounds);
        component.SetPeer(window.MakeControl(component, placed));
    }
    // The frame is taken off before scaling: 400 wide less a 16 pixel frame is 384, or 576 at 144
    // pixels per inch.
    window.ScaleClientArea();
    std::vector<TControlPeer*> stops;
    // Runs after the loop above, since a control has no peer until then.
    for (const std::string& stop : description.TabOrder) stops.push_back(Form.FindComponent(stop)->Peer());
    window.SetTabOrder(stops);
}

}  // namespace

platform::TResult<void> ReadFormDescription(TForm& Form, std::string_view Description) {
    return Caught([&] { ReadDescription(Form, Description); });
}

platform::TResult<void> ReadFormResource(TForm& Form) {
    std::string name = Form.ClassType().ClassName();
    // toupper is undefined for negative values, which a plain char may hold.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::optional<std::string> description = ReadResource(name);
    if (!description)
        return platform::Fail(platform::TFailureKind::SystemError, 0, platform::kOnlyTheValue,
                              Filled(Translated("No form description resource %1"), {name}));
    return ReadFormDescription(Form, *description);
}

platform::TFailure CaughtFailure() {
    return platform::Fail(platform::TFailureKind::SystemError, 0, platform::kOnlyTheValue, HandledExceptionText());
}

}  // namespace toolkit
