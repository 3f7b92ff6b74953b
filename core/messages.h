// How the utility talks to the operator: the error line, the progress
// window, and numbers written into messages.
#pragma once

#include <string>
#include <string_view>

#include "core/program.h"

namespace gw::core {

// Sets the error line's text, shows it, beeps: always these three, in order.
void ShowError(Program& p, const std::string& text);
// Hides the error line; its text stays.
void HideError(Program& p);
// Replaces the progress window's text.
void SetProgress(Program& p, const std::string& line);
// The progress window's current text, then NL, then the line.
void AppendLine(Program& p, const std::string& line);

// The number as decimal text, with one blank before a number of 0 or more
// and "-" before a negative one; a fraction has no zero before its point.
std::string NumText(double number);
// A text is first read as the number it starts with (LeadingNumber).
std::string NumText(std::string_view text);

// The number that a text starts with; blanks, tabs and line breaks are
// ignored wherever they stand, and a text without a number gives 0.
double LeadingNumber(std::string_view text);

}  // namespace gw::core
