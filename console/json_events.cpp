/*
 * Writes the events of a run as JSON objects, one to a line. The methods build their members with
 * field() and hand them to emit(), which adds the event name, ends the line and flushes it, so a
 * reader on a pipe gets it without delay. Questions are held back: box() and choice() just fill
 * boxFields_, and answered() or picked() writes question and answer together.
 */
#include "console/json_events.h"

#include "console/text.h"

namespace gw::console {

namespace {

std::string field(const char* name, const std::string& value) {
  return jsonString(name) + ":" + jsonString(value);
}

const char* buttonsName(core::MsgButtons b) {
  switch (b) {
    case core::MsgButtons::Ok:
      return "ok";
    case core::MsgButtons::OkCancel:
      return "ok-cancel";
    case core::MsgButtons::YesNo:
      return "yes-no";
    case core::MsgButtons::YesNoDefaultNo:
      return "yes-no-default-no";
  }
  return "";
}

}  // namespace

JsonEvents::JsonEvents(std::ostream& out) : out_(out) {}

// `fields` must be finished JSON members joined by commas, with none at the start; when it is
// empty, the event name stands alone.
void JsonEvents::emit(const std::string& event, const std::string& fields) {
  out_ << "{" << field("event", event) << (fields.empty() ? "" : ",") << fields
       << "}\n"
       << std::flush;
}

void JsonEvents::step(const std::string& name) {
  emit("step", field("step", name));
}

void JsonEvents::line(TextBox box, const std::string& text) {
  emit(box == TextBox::Progress ? "progress" : "server-response",
       field("text", text));
}

void JsonEvents::error(const std::string& text) {
  emit("error", field("text", text));
}

void JsonEvents::box(const std::string& title, const std::string& prompt,
                     core::MsgButtons buttons) {
  // Overwrites what an earlier question left, so the answer must be reported before the next
  // question; one that is never answered leaves no line.
  boxFields_ = field("title", title) + "," + field("prompt", prompt) + "," +
               field("buttons", buttonsName(buttons));
}

void JsonEvents::answered(core::MsgAnswer answer, const std::string& by) {
  emit("box", boxFields_ + "," + field("answer", answerName(answer)) + "," +
                  field("by", by));
}

void JsonEvents::choice(const std::string& title, const std::string& prompt) {
  boxFields_ = field("title", title) + "," + field("prompt", prompt);
}

void JsonEvents::picked(const std::string& what, const std::string& by) {
  emit("choice",
       boxFields_ + "," + field("picked", what) + "," + field("by", by));
}

void JsonEvents::note(const std::string& text) {
  emit("note", field("text", text));
}

void JsonEvents::result(const Outcome& o) {
  std::string fields =
      field("outcome", std::string(exitName(o.exit))) +
      ",\"exit_code\":" + std::to_string(static_cast<int>(o.exit)) + "," +
      field("message", o.message);
  // From here on an empty value drops its key altogether, so a reader must test for the key and
  // not for an empty string.
  if (!o.recordFile.empty()) fields += "," + field("record_file", o.recordFile);
  if (!o.updateId.empty()) fields += "," + field("update", o.updateId);
  if (!o.finishCommand.empty())
    fields += "," + field("finish_command", o.finishCommand);
  emit("result", fields);
}

}  // namespace gw::console
