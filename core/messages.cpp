/*
 * Writes the error line and the progress window through the view, and turns numbers into message
 * text and back. The progress text lives in the window itself: AppendLine reads it out and sets it
 * again, longer. NumText of a text goes through LeadingNumber first, so a text without a number
 * prints as 0.
 */
#include "core/messages.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace gw::core {

void ShowError(Program& p, const std::string& text) {
  p.view.setText(Control::txtError, text);
  p.view.setVisible(Control::txtError, true);
  p.view.beep();
}

void HideError(Program& p) { p.view.setVisible(Control::txtError, false); }

void SetProgress(Program& p, const std::string& line) {
  p.view.setText(Control::txtResults, line);
}

void AppendLine(Program& p, const std::string& line) {
  p.view.setText(Control::txtResults,
                 p.view.text(Control::txtResults) + p.state.NL + line);
}

std::string NumText(double number) {
  if (std::isnan(number)) return " 0";
  // Minus zero counts as zero and gets the blank, not the sign.
  const bool negative = std::signbit(number) && number != 0.0;
  const double magnitude = std::fabs(number);
  std::string digits;
  // Whole numbers below 1e15 print in full; the rest take up to 15 significant digits, so 1.5e20
  // becomes " 1.5E+20".
  if (magnitude == std::floor(magnitude) && magnitude < 1e15) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", magnitude);
    digits = buf;
  } else {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15G", magnitude);
    digits = buf;
    // Drop trailing zeros of the fraction, then a leading zero.
    const auto e = digits.find('E');
    std::string mantissa = digits.substr(0, e);
    const std::string exponent = e == std::string::npos ? "" : digits.substr(e);
    if (mantissa.find('.') != std::string::npos) {
      while (!mantissa.empty() && mantissa.back() == '0') mantissa.pop_back();
      if (!mantissa.empty() && mantissa.back() == '.') mantissa.pop_back();
    }
    // 0.05 becomes ".05" here, and " .05" once the blank is put in front.
    if (mantissa.size() > 1 && mantissa[0] == '0' && mantissa[1] == '.')
      mantissa.erase(0, 1);
    digits = mantissa + exponent;
  }
  return (negative ? "-" : " ") + digits;
}

std::string NumText(std::string_view text) {
  return NumText(LeadingNumber(text));
}

double LeadingNumber(std::string_view text) {
  std::string number;
  bool digitSeen = false;
  bool pointSeen = false;
  bool exponentSeen = false;
  for (char c : text) {
    // "1 2,5" reads as 12: the blank is skipped and the comma stops the scan.
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    // A sign counts at the start or right after the exponent marker, so "5-3" stops at 5.
    if ((c == '+' || c == '-') &&
        (number.empty() || (exponentSeen && (number.back() == 'E')))) {
      number += c;
    } else if (c >= '0' && c <= '9') {
      number += c;
      if (!exponentSeen) digitSeen = true;
    } else if (c == '.' && !pointSeen && !exponentSeen) {
      number += c;
      pointSeen = true;
    } else if ((c == 'E' || c == 'e' || c == 'D' || c == 'd') && digitSeen &&
               !exponentSeen) {
      // D marks an exponent as E does, but strtod does not know it, so E is written instead.
      number += 'E';
      exponentSeen = true;
    } else {
      break;
    }
  }
  if (!digitSeen) return 0.0;
  // An exponent marker with no digits after it counts for nothing.
  while (!number.empty() &&
         (number.back() == 'E' || number.back() == '+' || number.back() == '-'))
    number.pop_back();
  return std::strtod(number.c_str(), nullptr);
}

}  // namespace gw::core
