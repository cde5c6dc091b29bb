#pragma once

#include <string_view>

#include "Forms.h"

namespace toolkit {

// Builds Form from a description (see FormDescription.h): binds it by name,
// then makes the window and its controls with the description's settings:
// outer frame, caption, colour, font, texts, accessible texts and tab order. Throws
// std::runtime_error, naming what does not fit, before any window is made.
void ReadFormDescription(TForm& Form, std::string_view Description);

// The same, from the description carried in the program as the resource
// named after Form's class in upper case ("TFRAMEFORM").
void ReadFormResource(TForm& Form);

}  // namespace toolkit
