/*
 * Turns one record line into text and back. Writing joins id, time, key name and escaped value;
 * parsing runs a Reader over the same four parts in the same order. Each reading step moves a
 * shared position forward and answers with a Fit, and the first answer that is not Whole ends the
 * parse and becomes its result, so the caller can tell a line cut short from a wrong one. The key
 * table serves both directions, and the name and number helpers at the end also decide which
 * values parseLine accepts.
 */
#include "record/record_format.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <limits>
#include <utility>

namespace gw::record {

namespace {

// Used by keyName to write and by Reader::key to read, so a key missing here could be neither
// written properly nor read back.
constexpr std::array<std::pair<Key, std::string_view>, 10> kKeys = {{
    {Key::Began, "began"},
    {Key::Identity, "identity"},
    {Key::Serial, "serial"},
    {Key::Mac, "mac"},
    {Key::UserIdentity, "user-identity"},
    {Key::Lock, "lock"},
    {Key::Stage, "stage"},
    {Key::Failure, "failure"},
    {Key::LockChange, "lock-change"},
    {Key::Closed, "closed"},
}};

constexpr std::string_view kNone = "none";
// Where each character of a time stands: d a digit, s a sign, the rest as
// it is.
constexpr std::string_view kTimePattern = "dddd-dd-ddTdd:dd:ddsdddd";
constexpr std::size_t kMaxIdLength = 64;

std::string_view keyName(Key key) {
  for (const auto& [k, name] : kKeys)
    if (k == key) return name;
  return "";
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool idChar(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         c == '-';
}

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads a line from its start, telling a line that ends too soon (Cut)
// from one that goes wrong (Bad).
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool atEnd() const { return at_ == text_.size(); }
  // Does not check for the end itself: callers test atEnd first.
  char peek() const { return text_[at_]; }

  // Moves past the character even when it is the wrong one, which is harmless because parsing
  // stops at the first Bad.
  Fit literal(char c) {
    if (atEnd()) return Fit::Cut;
    return text_[at_++] == c ? Fit::Whole : Fit::Bad;
  }

  Fit id(std::string& out) {
    const std::size_t from = at_;
    while (!atEnd() && idChar(peek())) ++at_;
    out.assign(text_.substr(from, at_ - from));
    // Tested before the end of the text, so an overlong run is Bad even where the text stops: 65
    // characters can't be the start of a valid id, while 64 followed by nothing is Cut.
    if (out.size() > kMaxIdLength) return Fit::Bad;
    if (atEnd()) return Fit::Cut;
    return out.empty() ? Fit::Bad : Fit::Whole;
  }

  Fit time(std::string& out) {
    const std::size_t from = at_;
    // Checks the shape only, not the ranges: 2026-99-99T10:15:30+0100 passes. Text that ends
    // inside a pattern that fits so far is Cut.
    for (char want : kTimePattern) {
      if (atEnd()) return Fit::Cut;
      const char c = text_[at_++];
      const bool fits = want == 'd'   ? isDigit(c)
                        : want == 's' ? (c == '+' || c == '-')
                                      : c == want;
      if (!fits) return Fit::Bad;
    }
    out.assign(text_.substr(from, at_ - from));
    return Fit::Whole;
  }

  // Stops at the blank after the word without taking it; parseLine reads that blank as its next
  // step.
  Fit key(Key& out) {
    const std::size_t from = at_;
    while (!atEnd() && peek() != ' ') ++at_;
    const std::string_view word = text_.substr(from, at_ - from);
    for (const auto& [k, name] : kKeys) {
      // A name counts only when something follows it. "lock" at the end of the text is Cut, since
      // it may be the start of "lock-change" as well as a key that lost its value; "lo" is Cut
      // too, but "lx" is Bad.
      if (!atEnd() && word == name) {
        out = k;
        return Fit::Whole;
      }
      if (atEnd() && name.substr(0, word.size()) == word) return Fit::Cut;
    }
    return Fit::Bad;
  }

  // A quoted value, or the word none where `noneAllowed`.
  Fit value(std::optional<std::string>& out, bool noneAllowed) {
    if (atEnd()) return Fit::Cut;
    if (noneAllowed && peek() == kNone[0]) {
      const std::string_view rest = text_.substr(at_);
      // Too short to be the whole word: "no" is Cut, "nx" is Bad.
      if (rest.size() < kNone.size())
        return kNone.substr(0, rest.size()) == rest ? Fit::Cut : Fit::Bad;
      at_ += kNone.size();
      out.reset();
      return rest.substr(0, kNone.size()) == kNone ? Fit::Whole : Fit::Bad;
    }
    if (text_[at_++] != '"') return Fit::Bad;
    std::string v;
    while (true) {
      if (atEnd()) return Fit::Cut;
      const char c = text_[at_++];
      if (c == '"') break;
      if (c == '\\') {
        const Fit f = escape(v);
        if (f != Fit::Whole) return f;
      } else if (c >= 0x20 && c < 0x7F) {
        v += c;
      } else {
        return Fit::Bad;
      }
    }
    out = std::move(v);
    return Fit::Whole;
  }

 private:
  Fit escape(std::string& v) {
    if (atEnd()) return Fit::Cut;
    switch (text_[at_++]) {
      case '\\':
        v += '\\';
        return Fit::Whole;
      case '"':
        v += '"';
        return Fit::Whole;
      case 'r':
        v += '\r';
        return Fit::Whole;
      case 'n':
        v += '\n';
        return Fit::Whole;
      case 't':
        v += '\t';
        return Fit::Whole;
      case 'x': {
        int byte = 0;
        for (int i = 0; i < 2; ++i) {
          if (atEnd()) return Fit::Cut;
          const int h = hexValue(text_[at_++]);
          if (h < 0) return Fit::Bad;
          // The high digit comes first: for \x3C this gives 3, then 3 * 16 + 12 = 60. Lower-case
          // digits are accepted too, though escapeValue writes upper case.
          byte = byte * 16 + h;
        }
        v += static_cast<char>(byte);
        return Fit::Whole;
      }
      default:
        return Fit::Bad;
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::string recordTime(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char text[40];
  // A result of 0 means that the text did not fit. The fallback keeps to kTimePattern, so a line
  // that carries it can still be parsed.
  if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0)
    return "0000-00-00T00:00:00+0000";
  return text;
}

std::string escapeValue(std::string_view value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c >= 0x20 && c < 0x7F) {
          out += c;
        } else {
          // Room for the backslash, the x, two digits and the closing NUL. The cast matters where
          // char is signed: without it, byte 0xE9 would be widened to a negative int and print as
          // FFFFFFE9, of which only the first two digits would fit.
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02X",
                        static_cast<unsigned char>(c));
          out += hex;
        }
    }
  }
  return out;
}

// Only the value is escaped; id and time go in as they are, so they must already have the form
// that Reader accepts. A missing value is written for any key, but parseLine takes it back for
// UserIdentity alone.
std::string formatLine(const Line& line) {
  std::string text =
      line.id + ' ' + line.time + ' ' + std::string(keyName(line.key)) + ' ';
  if (line.value)
    text += '"' + escapeValue(*line.value) + '"';
  else
    text += kNone;
  return text;
}

Fit parseLine(std::string_view text, Line& line) {
  // No writer leaves an empty line: a cut one has at least its first byte.
  if (text.empty()) return Fit::Bad;
  Reader r(text);
  // Filled in place of `line`, so the caller's line stays unchanged unless the whole text parses.
  Line out;
  Fit f = Fit::Whole;
  // The order is that of formatLine, and the key has to be known before the value, because it
  // decides whether none is allowed.
  if ((f = r.id(out.id)) != Fit::Whole || (f = r.literal(' ')) != Fit::Whole ||
      (f = r.time(out.time)) != Fit::Whole ||
      (f = r.literal(' ')) != Fit::Whole ||
      (f = r.key(out.key)) != Fit::Whole ||
      (f = r.literal(' ')) != Fit::Whole ||
      (f = r.value(out.value, out.key == Key::UserIdentity)) != Fit::Whole)
    return f;
  if (!r.atEnd()) return Fit::Bad;
  // The value is present here, since none was refused for this key. Callers rely on these three
  // checks: a Whole line's lock, stage or lock change can be converted again without testing the
  // result.
  if (out.key == Key::Lock && !lockValue(*out.value)) return Fit::Bad;
  if (out.key == Key::Stage && !stageNamed(*out.value)) return Fit::Bad;
  if (out.key == Key::LockChange && !lockChangeNamed(*out.value))
    return Fit::Bad;
  line = std::move(out);
  return Fit::Whole;
}

// Needs a complete time, but nothing after it: a line cut in its key or value still yields its id,
// one cut inside the time does not.
std::optional<std::string> lineId(std::string_view text) {
  Reader r(text);
  std::string id, time;
  if (r.id(id) != Fit::Whole || r.literal(' ') != Fit::Whole ||
      r.time(time) != Fit::Whole)
    return std::nullopt;
  return id;
}

std::optional<core::UpdateStage> stageNamed(std::string_view name) {
  using core::UpdateStage;
  // A stage left out of this list makes lines that name it Bad.
  for (UpdateStage s :
       {UpdateStage::FlashStarted, UpdateStage::NothingSent,
        UpdateStage::Programmed, UpdateStage::Restored, UpdateStage::Saved,
        UpdateStage::Verified, UpdateStage::FlashAgain})
    if (core::stageName(s) == name) return s;
  return std::nullopt;
}

std::string_view lockChangeName(core::LockChange c) {
  return c == core::LockChange::Cleared ? "cleared" : "set again";
}

std::optional<core::LockChange> lockChangeNamed(std::string_view name) {
  for (core::LockChange c :
       {core::LockChange::Cleared, core::LockChange::SetAgain})
    if (lockChangeName(c) == name) return c;
  return std::nullopt;
}

bool isHeader(std::string_view line) {
  return line == kHeader || line == kHeaderFormat1;
}

std::string lockText(std::int16_t lock) { return std::to_string(lock); }

std::optional<std::int16_t> lockValue(std::string_view text) {
  std::int16_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars also checks the 16-bit range, so "32768" is refused while "-1" is read. Comparing
  // `at` with the end refuses trailing text such as "1x".
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || at != end || text.empty()) return std::nullopt;
  return value;
}

}  // namespace gw::record
