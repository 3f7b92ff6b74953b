#include "console/driver.h"

#include <algorithm>
#include <cmath>

#include "shell/shell.h"
#include "unit/find_server.h"
#include "unit/link_click.h"
#include "update/program_flash.h"

namespace gw::console {

namespace {

using core::Control;

// Between searches that did not find the unit; a search itself waits for
// answers a while.
constexpr double kBetweenSearches = 0.5;

}  // namespace

Driver::Driver(core::Program& p, ConsoleView& view, RunSettings settings,
               Rest rest)
    : p_(p),
      view_(view),
      settings_(std::move(settings)),
      rest_(std::move(rest)) {
  view_.onServerBoxChange = [this] { shell::ServerBoxChange(p_); };
}

void Driver::startUp() { shell::StartUp(p_); }

bool Driver::search() {
  const unit::FindOutcome o = unit::FindServerClick(p_);
  bool found = false;
  for (const std::string& server : o.servers)
    found = found || server == settings_.address;
  others_.clear();
  if (!found) others_ = o.servers;
  if (view_.text(Control::combSrvrs) != settings_.address)
    view_.setText(Control::combSrvrs, settings_.address);
  return found;
}

void Driver::findServer() {
  view_.step("Find Server");
  search();
  if (others_.empty()) return;
  for (const std::string& server : others_) view_.note("Found: " + server);
  view_.note(answeredElsewhere(others_, settings_.address));
}

std::string answeredElsewhere(const std::vector<std::string>& others,
                              const std::string& address) {
  std::string at;
  for (const std::string& server : others)
    at += (at.empty() ? "" : ", ") + server;
  return "Nothing answered at " + address + "; " + at +
         " answered.  If the unit is there, press its LAN Reset button to "
         "bring it to " +
         address + ", wait for its RDY LED, and run the command again.";
}

bool Driver::waitUntil(double deadline) {
  view_.waitingForUnit(true);
  struct Done {
    ConsoleView& view;
    ~Done() { view.waitingForUnit(false); }
  } done{view_};
  while (true) {
    if (interrupted()) return false;
    if (search()) return true;
    const double now = p_.clock.monotonicSeconds();
    if (now >= deadline) return false;
    const double wait = std::min(deadline - now, kBetweenSearches);
    // The rest between searches ends as soon as the unit answers at its
    // address.  A probe that could not ask (a name, not an address) ends at
    // once: the searches keep their pace all the same.
    if (!probe_) {
      rest_(wait);
    } else if (!probe_(settings_.address, wait) && !interrupted()) {
      const double spent = p_.clock.monotonicSeconds() - now;
      if (spent < wait) rest_(wait - spent);
    }
  }
}

std::string Driver::waitStep() const {
  return "Find Server, until " + settings_.address + " answers (up to " +
         std::to_string(std::lround(settings_.rebootWaitSeconds)) + " s)";
}

bool Driver::waitForUnit() {
  view_.step(waitStep());
  return waitUntil(p_.clock.monotonicSeconds() + settings_.rebootWaitSeconds);
}

unit::LinkOutcome Driver::link() {
  view_.step("Select and Create Link");
  view_.forgetChoice();
  return unit::LinkClick(p_);
}

std::optional<unit::LinkOutcome> Driver::relink() {
  const double deadline =
      p_.clock.monotonicSeconds() + settings_.rebootWaitSeconds;
  view_.step(waitStep());
  while (true) {
    if (!waitUntil(deadline)) return std::nullopt;
    const unit::LinkOutcome o = link();
    // A unit that answers searches before it takes links is not back yet.
    const bool noLink =
        o == unit::LinkOutcome::NotLinked || o == unit::LinkOutcome::NoIdentity;
    if (!noLink || interrupted() || p_.clock.monotonicSeconds() >= deadline)
      return o;
    rest_(kBetweenSearches);
    view_.step("Find Server, again");
  }
}

std::optional<update::FlashOutcome> Driver::programFlash() {
  view_.step("Prgm Flash");
  if (!view_.isEnabled(Control::cmdLdFlash)) return std::nullopt;
  return update::ProgramFlash(p_);
}

shell::QuitOutcome Driver::end() {
  // The session ends as Exit ends it, interrupted or not: a lock that the
  // first link cleared is set again.
  if (letEndThrough_) letEndThrough_();
  return shell::ExitClick(p_);
}

}  // namespace gw::console
