// One function per VXI-11 core channel procedure that the library uses.
// Each returns the RPC outcome as a status, or, when the call went
// through, the unit's Device_ErrorCode (0 for success).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vxi11/rpc_channel.h"
#include "vxi11/vxi11.h"

namespace vxi11::core {

// The deadlines of one RPC: the I/O time-out the unit is given, and ours.
struct Timing {
  std::uint32_t ioMs;
  proto::Clock::time_point deadline;
};

struct LinkReply {
  std::int32_t lid = 0;
  std::uint32_t maxRecvSize = 0;
};

int createLink(rpc::Channel& ch, const Timing& t, std::int32_t clientId,
               bool lockDevice, std::uint32_t lockTimeoutMs,
               const std::string& device, LinkReply& out);

int deviceWrite(rpc::Channel& ch, const Timing& t, std::int32_t lid,
                std::int32_t flags, const std::uint8_t* data, std::size_t size,
                std::uint32_t& accepted);
// deviceWrite in two halves, for a call sent ahead of its reply: the call
// goes out, then its reply (named by `xid`) is taken by the deadline.
int sendWrite(rpc::Channel& ch, const Timing& t, std::int32_t lid,
              std::int32_t flags, const std::uint8_t* data, std::size_t size,
              std::uint32_t& xid);
int takeWrite(rpc::Channel& ch, proto::Clock::time_point deadline,
              std::uint32_t xid, std::uint32_t& accepted);

struct ReadReply {
  int reason = 0;
  std::vector<std::uint8_t> data;
};

int deviceRead(rpc::Channel& ch, const Timing& t, std::int32_t lid,
               std::uint32_t requestSize, std::int32_t flags, char termChar,
               ReadReply& out);
// deviceRead in two halves, as sendWrite and takeWrite.
int sendRead(rpc::Channel& ch, const Timing& t, std::int32_t lid,
             std::uint32_t requestSize, std::int32_t flags, char termChar,
             std::uint32_t& xid);
int takeRead(rpc::Channel& ch, proto::Clock::time_point deadline,
             std::uint32_t xid, ReadReply& out);

int deviceDocmd(rpc::Channel& ch, const Timing& t, std::int32_t lid,
                std::int32_t cmd, const std::vector<std::uint8_t>& in,
                std::vector<std::uint8_t>& out);

int destroyLink(rpc::Channel& ch, const Timing& t, std::int32_t lid);

}  // namespace vxi11::core
