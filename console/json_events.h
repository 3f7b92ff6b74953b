// The events for automation: one JSON object a line on standard output.
#pragma once

#include <ostream>
#include <string>

#include "console/events.h"

namespace gw::console {

// Prints to the stream it is given and keeps nothing of past events except the fields of the last
// question.
class JsonEvents : public Events {
 public:
  explicit JsonEvents(std::ostream& out);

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

 private:
  // {"event":"<event>",<fields>}
  void emit(const std::string& event, const std::string& fields);

  // Held by reference: the stream must outlive this object.
  std::ostream& out_;
  // The last question's members, already encoded, shared by box() and choice(); answered() and
  // picked() read them without clearing them.
  std::string boxFields_;
};

}  // namespace gw::console
