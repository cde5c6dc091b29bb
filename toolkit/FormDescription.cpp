#include "FormDescription.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <memory>
#include <utility>

#include "Backend.h"
#include "Forms.h"
#include "StdCtrls.h"
#include "platform/Messages.h"

namespace toolkit {

using platform::Filled;
using platform::Translated;

namespace {

int ToInt(const std::string& Text) {
    int value = 0;
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    if (error != std::errc() || end != Text.data() + Text.size())
        FailDescription(Filled(Translated("Form description: \"%1\" is not a number"), {Text}));
    return value;
}

// The properties a description may give, where, and the element their value
// is written in.
struct TPropertyRule {
    // As written in the name attribute of a property element; the comparison is exact, upper and
    // lower case included.
    std::string_view Name;
    bool OnForm;
    bool OnControl;
    std::string_view Value;
};

// CheckElement admits a property only through this table, but storing its value is EndLeaf's work:
// a new row also needs a branch there, or in OwnerString if it is a string.
constexpr TPropertyRule kProperties[] = {
    {"geometry", true, true, "rect"},
    {"windowTitle", true, false, "string"},
    {"Color", true, false, "enum"},
    {"PixelsPerInch", true, false, "number"},
    {"font", true, false, "font"},
    {"text", false, true, "string"},
    // A form is named by its title, which shows its state (the arrival number).
    {"accessibleName", false, true, "string"},
    {"accessibleDescription", true, true, "string"},
};

// Null also when the property exists but not in this place: windowTitle is found for the form and
// not for a control. The pointer leads into the constant table and stays valid.
const TPropertyRule* FindProperty(std::string_view Name, bool OnForm) {
    for (const TPropertyRule& rule : kProperties)
        if (rule.Name == Name && (OnForm ? rule.OnForm : rule.OnControl)) return &rule;
    return nullptr;
}

// The parts of a rectangle, and where each goes.
constexpr std::pair<std::string_view, int TRect::*> kEdges[] = {
    {"x", &TRect::Left},
    {"y", &TRect::Top},
    {"width", &TRect::Width},
    {"height", &TRect::Height},
};

bool IsEdge(std::string_view Element) {
    return std::any_of(std::begin(kEdges), std::end(kEdges), [&](const auto& Edge) { return Edge.first == Element; });
}

bool IsFontPart(std::string_view Element) { return Element == "family" || Element == "pointsize"; }

constexpr std::pair<std::string_view, TSystemColor> kColors[] = {
    {"QPalette::Window", TSystemColor::Window},
    {"QPalette::WindowText", TSystemColor::WindowText},
    {"QPalette::Base", TSystemColor::Base},
    {"QPalette::Text", TSystemColor::Text},
    {"QPalette::Button", TSystemColor::Button},
    {"QPalette::ButtonText", TSystemColor::ButtonText},
    {"QPalette::BrightText", TSystemColor::BrightText},
    {"QPalette::Light", TSystemColor::Light},
    {"QPalette::Midlight", TSystemColor::Midlight},
    {"QPalette::Dark", TSystemColor::Dark},
    {"QPalette::Shadow", TSystemColor::Shadow},
    {"QPalette::Highlight", TSystemColor::Highlight},
    {"QPalette::HighlightedText", TSystemColor::HighlightedText},
    {"QPalette::Link", TSystemColor::Link},
    {"QPalette::PlaceholderText", TSystemColor::PlaceholderText},
    {"QPalette::ToolTipBase", TSystemColor::ToolTipBase},
    {"QPalette::ToolTipText", TSystemColor::ToolTipText},
};

TSystemColor ToColor(const std::string& Written) {
    for (const auto& [name, color] : kColors)
        if (name == Written) return color;
    FailDescription(Filled(Translated("Form description: unknown colour %1"), {Written}));
}

// The parts of a connection; Designer's hints for drawing it are skipped.
bool KnownInConnection(std::string_view Element) {
    return Element == "sender" || Element == "signal" || Element == "receiver" || Element == "slot" ||
           Element == "hints";
}

// "OnCloseQuery(bool&)" -> "OnCloseQuery" and its shape.
struct TSignature {
    std::string Name;
    std::string Arguments;
};

// A name without parentheses counts as taking no arguments: "OnClick" becomes "OnClick" and "()".
// The arguments keep their parentheses, as Fits compares them.
TSignature Split(const std::string& Written) {
    const auto open = Written.find('(');
    if (open == std::string::npos) return {Written, "()"};
    return {Written.substr(0, open), Written.substr(open)};
}

// Compares character for character, so "(bool &)" with a space does not fit a close query.
bool Fits(TEventKind Kind, const std::string& Arguments) {
    return Arguments == (Kind == TEventKind::Notify ? "()" : "(bool&)");
}

std::unique_ptr<TControl> MakeControl(const TControlDescription& Control) {
    if (Control.ClassName == TEdit::kClassName) return std::make_unique<TEdit>(Control.Name);
    if (Control.ClassName == TButton::kClassName) return std::make_unique<TButton>(Control.Name);
    FailDescription(Filled(Translated("Form description: %1 is of unknown class %2"), {Control.Name, Control.ClassName}));
}

// The events each class raises, and where its handler goes.
struct TEventSlot {
    TEventKind Kind;
    // FindEvent sets just one of the two pointers, the one that matches Kind. It points at the
    // event member of the form or button itself, so that assigning through it connects the
    // handler.
    TNotifyEvent* Notify = nullptr;
    TCloseQueryEvent* CloseQuery = nullptr;
};

// Sender must be the form or one of its components, which BindDescription checks first: the
// lookup's result is used without a null test. SenderClass is filled in even when the event is not
// found, because the error message names it.
bool FindEvent(TForm& Form, const std::string& Sender, const std::string& Event, TEventSlot& Slot,
               std::string& SenderClass) {
    if (Sender == Form.Name()) {
        SenderClass = Form.ClassType().ClassName();
        if (Event == "OnShow") Slot = {TEventKind::Notify, &Form.OnShow, nullptr};
        else if (Event == "OnCloseQuery") Slot = {TEventKind::CloseQuery, nullptr, &Form.OnCloseQuery};
        else return false;
        return true;
    }
    TControl* control = Form.FindComponent(Sender);
    SenderClass = control->ClassName();
    auto* button = dynamic_cast<TButton*>(control);
    if (button && Event == "OnClick") {
        Slot = {TEventKind::Notify, &button->OnClick, nullptr};
        return true;
    }
    return false;
}

}  // namespace

// --- TDescriptionBuilder ------------------------------------------------

void TDescriptionBuilder::StartElement(std::string_view Element, std::string_view ClassAttribute,
                                       std::string_view NameAttribute) {
    FPath.emplace_back(Element);
    FText.clear();
    CheckElement(Element, NameAttribute);
    if (Element == "widget") {
        ++FWidgetDepth;
        if (FWidgetDepth == 1) {
            FDescription.ClassName = ClassAttribute;
            FDescription.Name = NameAttribute;
        } else if (FWidgetDepth == 2) {
            FDescription.Controls.push_back({std::string(ClassAttribute), std::string(NameAttribute), {}, {}, {}});
        } else {
            FailDescription(Filled(Translated("Form description: %1 lies inside a control; controls lie on the form"),
                                   {NameAttribute}));
        }
    } else if (Element == "rect") {
        FEdges = 0;
    } else if (Element == "connection") {
        FConnection = {};
    }
}

// Fails on an element that has no place where it stands.
void TDescriptionBuilder::CheckElement(std::string_view Element, std::string_view NameAttribute) {
    if (FPath.size() < 2) return;
    const std::string& parent = FPath[FPath.size() - 2];
    if (parent == "widget" && FWidgetDepth > 0) {
        if (Element == "widget") return;
        if (Element != "property") FailDescription(Filled(Translated("Form description: %1 has an unknown element <%2>"), {Owner(), Element}));
        if (!FindProperty(NameAttribute, FWidgetDepth == 1))
            FailDescription(Filled(Translated("Form description: %1 has no property %2"), {Owner(), NameAttribute}));
        FProperty = NameAttribute;
    } else if (parent == "property" && !FProperty.empty()) {
        const TPropertyRule& rule = *FindProperty(FProperty, FWidgetDepth == 1);
        if (Element != rule.Value)
            FailDescription(Filled(Translated("Form description: %1's %2 is written as <%3>, not <%4>"),
                                   {Owner(), FProperty, rule.Value, Element}));
    } else if (!FProperty.empty() && ((parent == "rect" && !IsEdge(Element)) || (parent == "font" && !IsFontPart(Element)))) {
        FailDescription(Filled(Translated("Form description: %1's %2 has no <%3>"), {Owner(), FProperty, Element}));
    } else if (parent == "tabstops" && Element != "tabstop") {
        FailDescription(Filled(Translated("Form description: a tab order holds tab stops, not <%1>"), {Element}));
    } else if (parent == "connection" && !KnownInConnection(Element)) {
        FailDescription(Filled(Translated("Form description: a connection has no <%1>"), {Element}));
    }
}

void TDescriptionBuilder::Characters(std::string_view Text) { FText += Text; }

// An end without an open element is ignored.
void TDescriptionBuilder::EndElement() {
    if (FPath.empty()) return;
    const std::string element = FPath.back();
    // Before the path, depth and property are wound back, since storing the value needs the
    // parent, the owner and the property name.
    EndLeaf(element, FText);
    FText.clear();
    FPath.pop_back();
    if (element == "widget") --FWidgetDepth;
    if (element == "property") FProperty.clear();
    if (element == "connection") FDescription.Connections.push_back(FConnection);
}

void TDescriptionBuilder::EndLeaf(const std::string& Element, const std::string& Text) {
    const std::string parent = FPath.size() >= 2 ? FPath[FPath.size() - 2] : std::string();
    if (parent == "tabstops" && Element == "tabstop") {
        FDescription.TabOrder.push_back(Text);
        return;
    }
    if (parent == "connection") {
        if (Element == "sender") FConnection.Sender = Text;
        if (Element == "signal") FConnection.Event = Text;
        if (Element == "receiver") FConnection.Receiver = Text;
        if (Element == "slot") FConnection.Handler = Text;
        return;
    }
    if (FProperty.empty() || FWidgetDepth == 0) return;
    if (parent == "rect") {
        for (std::size_t i = 0; i < std::size(kEdges); ++i) {
            if (kEdges[i].first != Element) continue;
            OwnerBounds().*kEdges[i].second = ToInt(Text);
            FEdges |= 1u << i;
        }
    } else if (parent == "property" && Element == "rect") {
        for (std::size_t i = 0; i < std::size(kEdges); ++i)
            if (!(FEdges & (1u << i)))
                FailDescription(Filled(Translated("Form description: %1's geometry lacks its %2"), {Owner(), kEdges[i].first}));
    } else if (parent == "property" && Element == "string") {
        OwnerString() = Text;
    } else if (parent == "property" && Element == "enum") {
        FDescription.Color = ToColor(Text);
    } else if (parent == "property" && Element == "number") {
        FDescription.PixelsPerInch = ToInt(Text);
    } else if (parent == "font" && Element == "family") {
        FDescription.FontName = Text;
    } else if (parent == "font" && Element == "pointsize") {
        FDescription.FontPointSize = ToInt(Text);
    }
}

// For use inside a widget only: depth 1 is the form, and anything deeper means the control added
// last.
const std::string& TDescriptionBuilder::Owner() const {
    return FWidgetDepth == 1 ? FDescription.Name : FDescription.Controls.back().Name;
}

TRect& TDescriptionBuilder::OwnerBounds() {
    return FWidgetDepth == 1 ? FDescription.Bounds : FDescription.Controls.back().Bounds;
}

// Past the two accessible texts, the only string properties left are the form's windowTitle and a
// control's text, so the depth alone decides.
std::string& TDescriptionBuilder::OwnerString() {
    TAccessibleText& accessible = FWidgetDepth == 1 ? FDescription.Accessible : FDescription.Controls.back().Accessible;
    if (FProperty == "accessibleName") return accessible.Name;
    if (FProperty == "accessibleDescription") return accessible.Description;
    return FWidgetDepth == 1 ? FDescription.Caption : FDescription.Controls.back().Text;
}

TFormDescription TDescriptionBuilder::Finish() {
    if (FDescription.ClassName.empty()) FailDescription(Translated("Form description has no form"));
    return std::move(FDescription);
}

// --- Binding ------------------------------------------------------------

void BindDescription(TForm& Form, const TFormDescription& Description) {
    const TClassInfo& type = Form.ClassType();
    if (Description.ClassName != type.ClassName())
        FailDescription(Filled(Translated("Form description is for %1, not %2"), {Description.ClassName, type.ClassName()}));
    Form.SetName(Description.Name);

    for (const TControlDescription& control : Description.Controls) {
        if (control.Name.empty() || control.Name == Form.Name() || Form.FindComponent(control.Name))
            FailDescription(Filled(Translated("Form description: the name \"%1\" is not unique"), {control.Name}));
        Form.AddComponent(MakeControl(control));
    }

    for (const TClassInfo::TFieldInfo& field : type.Fields()) {
        TControl* control = Form.FindComponent(field.Name);
        if (!control || control->ClassName() != field.ClassName)
            FailDescription(Filled(Translated("%1 has no %2 named %3 in its description"),
                                   {type.ClassName(), field.ClassName, field.Name}));
        field.Assign(Form, *control);
    }

    for (const std::string& stop : Description.TabOrder)
        if (!Form.FindComponent(stop)) FailDescription(Filled(Translated("Form description: tab stop %1 names an unknown control"), {stop}));

    for (const TConnection& connection : Description.Connections) {
        const std::string what =
            connection.Sender + "." + connection.Event + " -> " + connection.Receiver + "." + connection.Handler;
        const bool senderKnown = connection.Sender == Form.Name() || Form.FindComponent(connection.Sender);
        const bool receiverKnown = connection.Receiver == Form.Name() || Form.FindComponent(connection.Receiver);
        if (!senderKnown || !receiverKnown) FailDescription(Filled(Translated("Binding %1 names an unknown object"), {what}));

        const TSignature event = Split(connection.Event);
        TEventSlot slot{};
        std::string senderClass;
        if (!FindEvent(Form, connection.Sender, event.Name, slot, senderClass) || !Fits(slot.Kind, event.Arguments))
            FailDescription(Filled(Translated("Binding %1: %2 has no event %3"), {what, senderClass, connection.Event}));

        // Handlers are the form's methods; controls publish none.
        const TSignature handler = Split(connection.Handler);
        const TClassInfo::TMethodInfo* method =
            connection.Receiver == Form.Name() ? type.FindMethod(handler.Name) : nullptr;
        if (!method || !Fits(method->Kind, handler.Arguments)) {
            const std::string receiverClass = connection.Receiver == Form.Name()
                                                  ? type.ClassName()
                                                  : std::string(Form.FindComponent(connection.Receiver)->ClassName());
            FailDescription(Filled(Translated("Binding %1: %2 has no handler %3"), {what, receiverClass, connection.Handler}));
        }
        if (method->Kind != slot.Kind) FailDescription(Filled(Translated("Binding %1: the handler does not take the event's arguments"), {what}));

        if (slot.Notify) *slot.Notify = method->Notify(Form);
        if (slot.CloseQuery) *slot.CloseQuery = method->CloseQuery(Form);
    }
}

}  // namespace toolkit
