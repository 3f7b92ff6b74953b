// A scripted instrument library that records every call with its arguments.
// It fails the test when a handler passes a buffer of the wrong length, or
// one that is not all blanks where the caller must blank it.
//
// Each operation answers from its own queue of scripted replies (script()),
// then from its default (setDefault(), status 0 unless set).  device_read
// with an empty queue answers from queryReplies, keyed by the last command
// written (without its line feed).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/instrument_library.h"

namespace gw::test {

struct Reply {
  std::int32_t status = 0;
  // What the operation writes at the start of the caller's buffer; for
  // names and the MAC text a NUL follows, for device_read nothing does.
  std::optional<std::string> text;
};

struct Call {
  std::string op;
  std::int32_t link = 0;  // link id where the operation takes one
  std::int32_t arg = 0;   // index, flags, mode, area or which
  std::string text;       // name, write text, file name or list
  std::string buffer;     // the buffer as handed in, where there is one
};

class FakeLibrary : public gw::core::InstrumentLibrary {
 public:
  std::int32_t findVXIserver(std::int32_t index, std::string& buffer) override;
  std::int16_t create_link(const std::string& name, std::int32_t a,
                           std::int32_t b, std::int32_t c,
                           std::int32_t& linkId) override;
  std::int16_t destroy_link(std::int32_t linkId) override;
  std::int16_t disconnectEth488() override;
  std::int16_t interface_name(std::int32_t which, std::string& buffer) override;
  std::int16_t device_write(std::int32_t linkId, std::int32_t flags,
                            const std::string& text) override;
  std::int16_t device_read(std::int32_t linkId, std::int32_t flags,
                           std::string& buffer, std::int32_t& length,
                           char term) override;
  std::int16_t queryBusStatus(std::int32_t linkId, std::int32_t which,
                              std::int32_t& status) override;
  std::int16_t mac_address(std::int32_t mode, std::string& buffer) override;
  std::int16_t flash_file(std::int32_t area,
                          const std::string& fileName) override;
  std::int16_t flash_webservice(std::string& list) override;
  std::int16_t commit_config() override;
  std::int16_t reboot() override;
  std::int16_t check_image(std::int32_t area,
                           const std::string& fileName) override;
  std::int16_t check_webservice(const std::string& list) override;
  std::string statusText(std::int16_t status) override;

  void script(const std::string& op, Reply reply) {
    scripted_[op].push_back(std::move(reply));
  }
  void setDefault(const std::string& op, Reply reply) {
    defaults_[op] = std::move(reply);
  }

  // Discovery: the servers found, in order.  countResult, when set,
  // overrides the count that index 0 returns; failingFetch lists indexes
  // whose fetch returns -1 and leaves the buffer untouched.
  std::vector<std::string> servers;
  std::optional<std::int32_t> countResult;
  std::set<std::int32_t> failingFetch;

  std::map<std::string, Reply> queryReplies;
  std::string interfaceName = "inst0";
  std::string mac = "0A:1B:2C";  // what mode 0 reads
  std::int32_t nextLinkId = 7;

  std::vector<Call> calls;
  // The checks of release files, which send nothing: kept apart from the
  // calls, "check_image" (area, file) and "check_webservice" (list).  Each
  // answers its file's status in badFiles, else 0.
  std::vector<Call> checks;
  std::map<std::string, std::int16_t> badFiles;
  // Runs as each call begins, once it is in `calls`.
  std::function<void(const Call&)> onCall;
  // The names of the operations called, in order.
  std::vector<std::string> ops() const;
  // The texts of every device_write, line feeds included.
  std::vector<std::string> writes() const;
  // The calls of one operation.
  std::vector<Call> callsOf(const std::string& op) const;

 private:
  void note(Call call);
  Reply next(const std::string& op);
  std::map<std::string, std::deque<Reply>> scripted_;
  std::map<std::string, Reply> defaults_;
  std::string lastWrite_;
};

}  // namespace gw::test
