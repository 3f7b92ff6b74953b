// One function per VXI-11 procedure that the library uses: the core
// channel's, and the abort channel's device_abort.  Each returns the RPC
// outcome as a status, or, when the call went through, the unit's
// Device_ErrorCode (0 for success).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vxi11/rpc_channel.h"
#include "vxi11/vxi11.h"

namespace vxi11::core {

// The deadlines of one RPC: the I/O time-out the unit is given, and ours;
// the lock time-out the unit is given (0: fail at once on a locked
// device); what ends the wait early (an abort), if anything.
struct Timing {
  std::uint32_t ioMs;
  proto::Clock::time_point deadline;
  std::uint32_t lockMs = 0;
  const rpc::Stop* stop = nullptr;
};

struct LinkReply {
  std::int32_t lid = 0;
  std::uint16_t abortPort = 0;
  std::uint32_t maxRecvSize = 0;
};

int createLink(rpc::Channel& ch, const Timing& t, std::int32_t clientId,
               bool lockDevice, std::uint32_t lockTimeoutMs,
               const std::string& device, LinkReply& out);

int deviceWrite(rpc::Channel& ch, const Timing& t, std::int32_t lid,
                std::int32_t flags, const std::uint8_t* data, std::size_t size,
                std::uint32_t& accepted);
// deviceWrite in two halves, for a call sent ahead of its reply: the call
// framed (to go out with others), then its reply (named by `xid`) taken by
// the deadline.
rpc::Framed frameWrite(rpc::Channel& ch, const Timing& t, std::int32_t lid,
                       std::int32_t flags, const std::uint8_t* data,
                       std::size_t size);
int takeWrite(rpc::Channel& ch, const Timing& t, std::uint32_t xid,
              std::uint32_t& accepted);

struct ReadReply {
  int reason = 0;
  std::vector<std::uint8_t> data;
};

int deviceRead(rpc::Channel& ch, const Timing& t, std::int32_t lid,
               std::uint32_t requestSize, std::int32_t flags, char termChar,
               ReadReply& out);
// deviceRead in two halves, as frameWrite and takeWrite.
rpc::Framed frameRead(rpc::Channel& ch, const Timing& t, std::int32_t lid,
                      std::uint32_t requestSize, std::int32_t flags,
                      char termChar);
int takeRead(rpc::Channel& ch, const Timing& t, std::uint32_t xid,
             ReadReply& out);

int deviceDocmd(rpc::Channel& ch, const Timing& t, std::int32_t lid,
                std::int32_t cmd, std::int32_t dataSize,
                const std::vector<std::uint8_t>& in,
                std::vector<std::uint8_t>& out);

int destroyLink(rpc::Channel& ch, const Timing& t, std::int32_t lid);

int readStb(rpc::Channel& ch, const Timing& t, std::int32_t lid,
            std::int32_t flags, std::uint8_t& stb);
// device_trigger, device_clear, device_remote and device_local: the
// procedures of Device_GenericParms.
int generic(rpc::Channel& ch, const Timing& t, std::uint32_t proc,
            std::int32_t lid, std::int32_t flags);
int lock(rpc::Channel& ch, const Timing& t, std::int32_t lid,
         std::int32_t flags);
int unlock(rpc::Channel& ch, const Timing& t, std::int32_t lid);
int enableSrq(rpc::Channel& ch, const Timing& t, std::int32_t lid, bool enable,
              const std::vector<std::uint8_t>& handle);
// create_intr_chan: the unit is to call DEVICE_INTR at address:port.
int createIntrChan(rpc::Channel& ch, const Timing& t, const in_addr& address,
                   std::uint16_t port);
int destroyIntrChan(rpc::Channel& ch, const Timing& t);

// device_abort on the abort channel.
int deviceAbort(rpc::Channel& ch, proto::Clock::time_point deadline,
                std::int32_t lid);

}  // namespace vxi11::core
