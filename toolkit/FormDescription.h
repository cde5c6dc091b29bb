#pragma once
// A form's description as the toolkit reads it: the Qt Designer format
// (.ui), which both backends read with the system's XML reader and hand to
// TDescriptionBuilder element by element. Binding by name happens here, the
// same for both backends, before any window is made.

#include <string>
#include <string_view>
#include <vector>

#include "Types.h"

namespace toolkit {

class TForm;

// What a screen reader says of a window or control beyond what it shows
// (UTF-8; empty: the system's own, a control's caption). A form is named by
// its title, so only its description is taken.
struct TAccessibleText {
    std::string Name;
    std::string Description;
};

struct TControlDescription {
    std::string ClassName;  // "TEdit", "TButton"
    std::string Name;
    TRect Bounds;           // within the form's client area
    std::string Text;       // an edit box's text, a button's caption (UTF-8)
    TAccessibleText Accessible;
};

// A binding of an event to a handler, as written ("OnClick()", "Button1Click()").
struct TConnection {
    std::string Sender;
    std::string Event;
    std::string Receiver;
    std::string Handler;
};

// The colours a description may paint a form with: the palette roles that
// both systems have a colour of their own for, each backend turning them into
// its system's (a Qt palette role, a Win32 system colour).
enum class TSystemColor {
    Window,
    WindowText,
    Base,
    Text,
    Button,
    ButtonText,
    BrightText,
    Light,
    Midlight,
    Dark,
    Shadow,
    Highlight,
    HighlightedText,
    Link,
    PlaceholderText,
    ToolTipBase,
    ToolTipText,
};

struct TFormDescription {
    std::string ClassName;
    std::string Name;
    TRect Bounds;                // the outer frame on the screen
    std::string Caption;         // UTF-8
    TSystemColor Color = TSystemColor::Window;  // written as its palette role, "QPalette::Button"
    std::string FontName;        // UTF-8; empty for the default
    int FontPointSize = 0;       // 0 for the default
    int PixelsPerInch = 96;      // the density the layout and font were drawn at
    TAccessibleText Accessible;
    std::vector<TControlDescription> Controls;
    std::vector<std::string> TabOrder;  // control names; empty: description order
    std::vector<TConnection> Connections;

    // The font's height in pixels at PixelsPerInch (12 for 9 points at 96).
    int FontPixelHeight() const { return (FontPointSize * PixelsPerInch + 36) / 72; }
};

// Builds a description from an XML reader's events. The declarations the
// toolkit does not use (custom widgets, resources, a connection's hints) are
// skipped; inside a form, a control, a property, a tab order or a connection
// every element must be one it knows, and a property, colour or rectangle
// edge it does not know fails, so a misspelt one never goes unseen.
class TDescriptionBuilder {
public:
    // ClassAttribute and NameAttribute are the element's "class" and "name"
    // attributes, empty when absent.
    void StartElement(std::string_view Element, std::string_view ClassAttribute, std::string_view NameAttribute);
    // The text inside the innermost open element (may come in pieces).
    void Characters(std::string_view Text);
    void EndElement();

    // The description; throws std::runtime_error when it has no form.
    TFormDescription Finish();

private:
    void CheckElement(std::string_view Element, std::string_view NameAttribute);
    void EndLeaf(const std::string& Element, const std::string& Text);
    // The form or control whose element is open.
    const std::string& Owner() const;
    TRect& OwnerBounds();
    // Where the open property's <string> goes.
    std::string& OwnerString();

    TFormDescription FDescription;
    std::vector<std::string> FPath;
    std::string FText;
    std::string FProperty;
    // The edges a rectangle has given so far, one bit each.
    unsigned FEdges = 0;
    int FWidgetDepth = 0;
    TConnection FConnection;
};

// Makes the controls the description names as components of Form, sets
// Form's published control fields to them and binds the events to Form's
// published handlers. Throws std::runtime_error, naming what does not fit,
// when the description is for another class, a published control field has
// no control of its name and class, a control's class is unknown, or a
// binding names an unknown object, event or handler or a handler of another
// shape than its event.
void BindDescription(TForm& Form, const TFormDescription& Description);

}  // namespace toolkit
