// The events as a person reads them on a terminal: the boxes' new lines on
// standard output, the error line on standard error, one line each.
#pragma once

#include <ostream>
#include <string>

#include "console/events.h"

namespace gw::console {

class Ticker;

class TextEvents : public Events {
 public:
  // `ticker`, where there is one, is cleared before each line.
  TextEvents(std::ostream& out, std::ostream& err, Ticker* ticker = nullptr);

  void step(const std::string& name) override;
  void line(TextBox box, const std::string& text) override;
  void error(const std::string& text) override;
  void box(const std::string& title, const std::string& prompt,
           core::MsgButtons buttons) override;
  void answered(core::MsgAnswer answer, const std::string& by) override;
  void choice(const std::string& title, const std::string& prompt) override;
  void picked(const std::string& what, const std::string& by) override;
  void note(const std::string& text) override;
  void result(const Outcome& outcome) override;
  void asking(bool on) override;

 private:
  void print(std::ostream& stream, const std::string& text);
  // Each line of a text that may hold values from outside, made printable.
  void printLines(std::ostream& stream, const std::string& prefix,
                  const std::string& text);

  std::ostream& out_;
  std::ostream& err_;
  Ticker* ticker_;
  core::MsgButtons lastButtons_ = core::MsgButtons::Ok;
};

}  // namespace gw::console
