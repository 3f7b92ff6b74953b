/*
 * Runs program messages against a small IEEE 488.2 status model. receive() splits a message into
 * units, command() executes each and gathers the answers, and the joined response then waits in
 * output_ until it is read or dropped. Whatever changes the response or the status registers has
 * to end in statusChanged(), which compares the summary with the last one to decide whether to
 * request service.
 */
#include "sim/bus/instrument.h"

#include <cctype>
#include <charconv>
#include <utility>

namespace gw::sim::bus {
namespace {

std::string_view trimmed(std::string_view s) {
  // The cast matters: isspace() is undefined for a negative char, which a byte above 0x7F can be.
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
    s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
    s.remove_suffix(1);
  return s;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::optional<std::uint8_t> registerValue(std::string_view text) {
  int value = -1;
  const auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0 ||
      value > 255)
    return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

}  // namespace

std::string Address::text() const {
  std::string out = std::to_string(primary);
  if (secondary >= 0) out += "," + std::to_string(secondary);
  return out;
}

void Instrument::receive(std::string_view message) {
  // A new message while a response is unread: the response is lost, and
  // the instrument says so.
  if (!output_.empty()) {
    esr_ |= kQye;
    output_.clear();
    outputRead_ = 0;
  }
  std::string response;
  while (!message.empty()) {
    const std::size_t end = message.find(';');
    const std::string_view unit = trimmed(message.substr(0, end));
    // Skips the empty units that ";;" or a lone line feed leave; command() needs at least one
    // character, because it looks at the header's last.
    if (!unit.empty()) command(unit, response);
    if (end == std::string_view::npos) break;
    message.remove_prefix(end + 1);
  }
  // Stored only after the last unit, so *STB? does not count answers of its own message as
  // waiting. "*ESE 32;*ESE?;*SRE?" with SRE 0 leaves "32;0" and a line feed.
  if (!response.empty()) output_ = response + "\n";
  // Called once for the whole message, so an event that is set and cleared again within it, as by
  // "*OPC;*ESR?", requests nothing.
  statusChanged();
}

void Instrument::command(std::string_view unit, std::string& response) {
  const std::size_t blank = unit.find_first_of(" \t");
  const std::string header = upper(unit.substr(0, blank));
  const std::string_view argument = blank == std::string_view::npos
                                        ? std::string_view()
                                        : trimmed(unit.substr(blank));
  auto answer = [&response](const std::string& text) {
    if (!response.empty()) response += ";";
    response += text;
  };
  if (header.back() == '?' && !argument.empty()) {
    esr_ |= kCme;
    return;
  }
  if (header == "*ESE" || header == "*SRE") {
    // A missing argument fails here like a malformed one and sets a command error; the register
    // keeps its value.
    const auto value = registerValue(argument);
    if (!value) {
      esr_ |= kCme;
    } else if (header == "*ESE") {
      ese_ = *value;
    } else {
      // *SRE 255 is therefore stored as 255 - 64 = 191.
      sre_ = *value & static_cast<std::uint8_t>(~kRqs);  // bit 6 is no event
    }
    return;
  }
  if (!argument.empty()) {
    esr_ |= kCme;
  } else if (header == "*IDN?") {
    answer(config_.identity);
  } else if (header == "*CLS") {
    esr_ = 0;
  } else if (header == "*RST") {
    // Nothing to reset but what *RST leaves alone: status and queues.
  } else if (header == "*ESE?") {
    answer(std::to_string(ese_));
  } else if (header == "*SRE?") {
    answer(std::to_string(sre_));
  } else if (header == "*ESR?") {
    // Reading clears the register, so the answer has to be built first.
    answer(std::to_string(esr_));
    esr_ = 0;
  } else if (header == "*STB?") {
    answer(std::to_string(statusByte()));
  } else if (header == "*OPC") {
    // Every operation completes at once.
    esr_ |= kOpc;
  } else if (header == "*OPC?") {
    answer("1");
  } else if (header == "*TRG") {
    trigger();
  } else if (header == "MEAS?" || header == "READ?") {
    answer(config_.reading);
  } else {
    esr_ |= kCme;
  }
}

void Instrument::responseRead() {
  output_.clear();
  outputRead_ = 0;
  // Lets the summary fall when MAV was its only reason; without this the next response would not
  // count as a new reason for service.
  statusChanged();
}

std::uint8_t Instrument::summary() const {
  std::uint8_t bits = 0;
  if (!output_.empty()) bits |= kMav;
  if (esr_ & ese_) bits |= kEsb;
  // Zero means no enabled reason. After a command error, ESR 32 with ESE 32 gives ESB, 32, and SRE
  // 32 lets it through.
  return bits & sre_;
}

std::uint8_t Instrument::statusByte() const {
  std::uint8_t bits = 0;
  if (!output_.empty()) bits |= kMav;
  if (esr_ & ese_) bits |= kEsb;
  // Bits 4 and 5 show whether enabled in SRE or not; only this one depends on it.
  if (summary() != 0) bits |= kRqs;
  return bits;
}

std::uint8_t Instrument::serialPoll() {
  // Bit 6 is MSS in statusByte(), so it is taken out and replaced by RQS. With ESB as the enabled
  // reason, a first poll gives 32 + 64 = 96 and a second 32.
  std::uint8_t bits = statusByte() & static_cast<std::uint8_t>(~kRqs);
  if (rqs_) bits |= kRqs;
  rqs_ = false;
  return bits;
}

void Instrument::trigger() { ++triggers_; }

void Instrument::clear() {
  output_.clear();
  outputRead_ = 0;
  statusChanged();
}

void Instrument::setRemote(bool remote) { remote_ = remote; }

// raised_ is kept apart from rqs_, so a serial poll does not swallow the notice, and taking the
// notice does not end SRQ.
bool Instrument::takeServiceRequest() { return std::exchange(raised_, false); }

// Service is requested when the summary of the enabled status bits becomes
// true, not while it stays true: a serial poll that clears RQS does not
// bring the request back until a new reason arises.
void Instrument::statusChanged() {
  const bool now = summary() != 0;
  if (now && !lastSummary_) {
    rqs_ = true;
    raised_ = true;
  }
  // Recorded when the summary falls as well, which arms the next request.
  lastSummary_ = now;
}

}  // namespace gw::sim::bus
