#include "sim/unit/unit_model.h"

#include <algorithm>
#include <cctype>

#include "vxi11/vxi11.h"

namespace gw::sim::unit {
namespace {

// Bounds what a client can make the unit store in one field.
constexpr std::size_t kMaxFieldLength = 256;

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

CommandResult status(int code) { return CommandResult{code, std::nullopt}; }
CommandResult reply(std::string text) {
  return CommandResult{VXI11_OK, std::move(text) + "\n"};
}

}  // namespace

UnitModel::UnitModel(UnitConfig config)
    : live_(config.settings),
      saved_(config.settings),
      firmwareDate_(std::move(config.firmwareDate)),
      interfaceName_(std::move(config.interfaceName)),
      programMsPerMiB_(config.programMsPerMiB) {}

std::string UnitModel::identity() const {
  std::string date = firmwareDate_;
  if (date.size() == 6)
    date = date.substr(0, 2) + "." + date.substr(2, 2) + "." + date.substr(4);
  return "Kelvra Electronics, 5246, " + live_.serial + ",Rev " +
         live_.revision + " Ver " + date;
}

CommandResult UnitModel::setProtected(std::string Settings::*field,
                                      const std::string& value) {
  if (live_.lock) return status(VXI11_DEVICE_LOCKED);
  live_.*field = value;
  return status(VXI11_OK);
}

CommandResult UnitModel::execute(std::string_view message) {
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  if (!message.empty() && message.back() == '\r') message.remove_suffix(1);
  // One command per message: a line feed inside would end up in a field
  // and break the one-line replies.
  if (message.find('\n') != std::string_view::npos)
    return status(VXI11_PARAMETER_ERROR);

  const std::size_t blank = message.find(' ');
  const std::string word = upper(message.substr(0, blank));
  const bool hasValue = blank != std::string_view::npos;
  const std::string value =
      hasValue ? std::string(message.substr(blank + 1)) : std::string();
  if (value.size() > kMaxFieldLength) return status(VXI11_PARAMETER_ERROR);

  CommandResult result = status(VXI11_PARAMETER_ERROR);
  if (!hasValue) {
    // The common commands that any VXI-11 client may send; the unit has no
    // status to clear nor settings that a reset would touch.
    if (word == "DIAG:IDN?" || word == "*IDN?") return reply(identity());
    if (word == "*OPC?") return reply("1");
    if (word == "*CLS" || word == "*RST") return status(VXI11_OK);
    if (word == "CAL:LOCK?") return reply(live_.lock ? "1" : "0");
    if (word == "CAL:IDN?")
      return reply(live_.userIdnSet ? live_.userIdn
                                    : "Manufacturer default identity");
    return result;
  }
  if (word == "CAL:LOCK") {
    if (value != "0" && value != "1") return result;
    live_.lock = value == "1";
    result = status(VXI11_OK);
  } else if (word == "CAL:IDN") {
    result = setProtected(&Settings::userIdn, value);
    if (result.status == VXI11_OK) live_.userIdnSet = true;
  } else if (word == "CAL:DATE") {
    result = setProtected(&Settings::calDate, value);
  } else if (word == "DIAG:REV") {
    result = setProtected(&Settings::revision, value);
  } else if (word == "DIAG:SN") {
    result = setProtected(&Settings::serial, value);
  } else if (word == "*SAV") {
    if (value != "0") return result;
    result = status(commit());
  }
  // A client reads after any line with a "?" in it; give such a command an
  // empty line so that read does not hang.
  if (result.status == VXI11_OK && message.find('?') != std::string_view::npos)
    result.reply = "\n";
  return result;
}

int UnitModel::writeMac(const MacBytes& mac) {
  if (live_.lock) return VXI11_GW_REFUSED;
  live_.mac = mac;
  return VXI11_OK;
}

int UnitModel::commit() {
  saved_ = live_;
  return VXI11_OK;
}

Kept UnitModel::kept() const {
  return {saved_, firmwareDate_, areaCrcs_, invalidAreas_, webPages_, reboots_};
}

void UnitModel::powerOnWith(const Kept& kept) {
  saved_ = kept.saved;
  firmwareDate_ = kept.firmwareDate;
  areaCrcs_ = kept.areaCrcs;
  invalidAreas_ = kept.invalidAreas;
  webPages_ = kept.webPages;
  reboots_ = kept.reboots;
  reboot();
}

void UnitModel::reboot() {
  live_ = saved_;
  flashTransfers_.clear();
  webTransfers_.clear();
  ++reboots_;
}

}  // namespace gw::sim::unit
