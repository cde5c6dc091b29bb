#include "FormDescription.h"

#include <charconv>
#include <memory>
#include <stdexcept>

#include "Forms.h"
#include "StdCtrls.h"

namespace toolkit {
namespace {

[[noreturn]] void Fail(const std::string& Message) { throw std::runtime_error(Message); }

int ToInt(const std::string& Text) {
    int value = 0;
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    if (error != std::errc() || end != Text.data() + Text.size())
        Fail("Form description: \"" + Text + "\" is not a number");
    return value;
}

void SetEdge(TRect& Bounds, const std::string& Edge, int Value) {
    if (Edge == "x") Bounds.Left = Value;
    if (Edge == "y") Bounds.Top = Value;
    if (Edge == "width") Bounds.Width = Value;
    if (Edge == "height") Bounds.Height = Value;
}

// "OnCloseQuery(bool&)" -> "OnCloseQuery" and its shape.
struct TSignature {
    std::string Name;
    std::string Arguments;
};

TSignature Split(const std::string& Written) {
    const auto open = Written.find('(');
    if (open == std::string::npos) return {Written, "()"};
    return {Written.substr(0, open), Written.substr(open)};
}

bool Fits(TEventKind Kind, const std::string& Arguments) {
    return Arguments == (Kind == TEventKind::Notify ? "()" : "(bool&)");
}

std::unique_ptr<TControl> MakeControl(const TControlDescription& Control) {
    if (Control.ClassName == TEdit::kClassName) return std::make_unique<TEdit>(Control.Name);
    if (Control.ClassName == TButton::kClassName) return std::make_unique<TButton>(Control.Name);
    Fail("Form description: " + Control.Name + " is of unknown class " + Control.ClassName);
}

// The events each class raises, and where its handler goes.
struct TEventSlot {
    TEventKind Kind;
    TNotifyEvent* Notify = nullptr;
    TCloseQueryEvent* CloseQuery = nullptr;
};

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
    if (Element == "widget") {
        ++FWidgetDepth;
        if (FWidgetDepth == 1) {
            FDescription.ClassName = ClassAttribute;
            FDescription.Name = NameAttribute;
        } else if (FWidgetDepth == 2) {
            FDescription.Controls.push_back({std::string(ClassAttribute), std::string(NameAttribute), {}, {}});
        } else {
            Fail("Form description: " + std::string(NameAttribute) + " lies inside a control; controls lie on the form");
        }
    } else if (Element == "property" && FWidgetDepth > 0 && FPath.size() >= 2 && FPath[FPath.size() - 2] == "widget") {
        FProperty = NameAttribute;
        const bool onForm = FWidgetDepth == 1;
        const bool known = FProperty == "geometry" ||
                           (onForm ? FProperty == "windowTitle" || FProperty == "Color" ||
                                         FProperty == "PixelsPerInch" || FProperty == "font"
                                   : FProperty == "text");
        if (!known) {
            const std::string owner = onForm ? FDescription.Name : FDescription.Controls.back().Name;
            Fail("Form description: " + owner + " has no property " + FProperty);
        }
    } else if (Element == "connection") {
        FConnection = {};
    }
}

void TDescriptionBuilder::Characters(std::string_view Text) { FText += Text; }

void TDescriptionBuilder::EndElement() {
    if (FPath.empty()) return;
    const std::string element = FPath.back();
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
    const bool onForm = FWidgetDepth == 1;
    if (parent == "rect" && FProperty == "geometry") {
        SetEdge(onForm ? FDescription.Bounds : FDescription.Controls.back().Bounds, Element, ToInt(Text));
    } else if (parent == "property" && Element == "string") {
        (onForm ? FDescription.Caption : FDescription.Controls.back().Text) = Text;
    } else if (parent == "property" && Element == "enum" && FProperty == "Color") {
        FDescription.Color = Text;
    } else if (parent == "property" && Element == "number" && FProperty == "PixelsPerInch") {
        FDescription.PixelsPerInch = ToInt(Text);
    } else if (parent == "font" && Element == "family") {
        FDescription.FontName = Text;
    } else if (parent == "font" && Element == "pointsize") {
        FDescription.FontPointSize = ToInt(Text);
    }
}

TFormDescription TDescriptionBuilder::Finish() {
    if (FDescription.ClassName.empty()) Fail("Form description has no form");
    return std::move(FDescription);
}

// --- Binding ------------------------------------------------------------

void BindDescription(TForm& Form, const TFormDescription& Description) {
    const TClassInfo& type = Form.ClassType();
    if (Description.ClassName != type.ClassName())
        Fail("Form description is for " + Description.ClassName + ", not " + type.ClassName());
    Form.SetName(Description.Name);

    for (const TControlDescription& control : Description.Controls) {
        if (control.Name.empty() || control.Name == Form.Name() || Form.FindComponent(control.Name))
            Fail("Form description: the name \"" + control.Name + "\" is not unique");
        Form.AddComponent(MakeControl(control));
    }

    for (const TClassInfo::TFieldInfo& field : type.Fields()) {
        TControl* control = Form.FindComponent(field.Name);
        if (!control || control->ClassName() != field.ClassName)
            Fail(type.ClassName() + " has no " + field.ClassName + " named " + field.Name + " in its description");
        field.Assign(Form, *control);
    }

    for (const std::string& stop : Description.TabOrder)
        if (!Form.FindComponent(stop)) Fail("Form description: tab stop " + stop + " names an unknown control");

    for (const TConnection& connection : Description.Connections) {
        const std::string what =
            connection.Sender + "." + connection.Event + " -> " + connection.Receiver + "." + connection.Handler;
        const bool senderKnown = connection.Sender == Form.Name() || Form.FindComponent(connection.Sender);
        const bool receiverKnown = connection.Receiver == Form.Name() || Form.FindComponent(connection.Receiver);
        if (!senderKnown || !receiverKnown) Fail("Binding " + what + " names an unknown object");

        const TSignature event = Split(connection.Event);
        TEventSlot slot{};
        std::string senderClass;
        if (!FindEvent(Form, connection.Sender, event.Name, slot, senderClass) || !Fits(slot.Kind, event.Arguments))
            Fail("Binding " + what + ": " + senderClass + " has no event " + connection.Event);

        // Handlers are the form's methods; controls publish none.
        const TSignature handler = Split(connection.Handler);
        const TClassInfo::TMethodInfo* method =
            connection.Receiver == Form.Name() ? type.FindMethod(handler.Name) : nullptr;
        if (!method || !Fits(method->Kind, handler.Arguments)) {
            const std::string receiverClass = connection.Receiver == Form.Name()
                                                  ? type.ClassName()
                                                  : std::string(Form.FindComponent(connection.Receiver)->ClassName());
            Fail("Binding " + what + ": " + receiverClass + " has no handler " + connection.Handler);
        }
        if (method->Kind != slot.Kind) Fail("Binding " + what + ": the handler does not take the event's arguments");

        if (slot.Notify) *slot.Notify = method->Notify(Form);
        if (slot.CloseQuery) *slot.CloseQuery = method->CloseQuery(Form);
    }
}

}  // namespace toolkit
