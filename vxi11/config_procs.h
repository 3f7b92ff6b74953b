// One function per procedure of the gateway's configuration service.  Each
// returns the RPC outcome as a status, or, when the call went through, the
// unit's own status (0 or 101..110).  Each is over by its deadline.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "vxi11/call_budget.h"
#include "vxi11/rpc_channel.h"

namespace vxi11::config {

using Mac = std::array<std::uint8_t, 3>;

int interfaceName(rpc::Channel& ch, proto::Clock::time_point deadline,
                  std::int32_t which, std::string& name);
int macRead(rpc::Channel& ch, proto::Clock::time_point deadline, Mac& mac);
int macWrite(rpc::Channel& ch, proto::Clock::time_point deadline,
             const Mac& mac);

int flashBegin(rpc::Channel& ch, proto::Clock::time_point deadline,
               std::int32_t area, const std::uint8_t* header,
               std::size_t headerSize, std::uint32_t length,
               std::uint32_t crc32, std::uint32_t& transfer);
// Sends data[0, size) as the chunks of `transfer`, GW_FLASH_CHUNK or
// GW_WEB_CHUNK as `proc` says, up to GW_MAX_IN_FLIGHT of them on their way
// at once; the unit's statuses are taken in order and the first that is
// not 0 is returned (the replies still to come are then skipped).  Each
// reply is waited for within one RPC's time of the budget.
int sendChunks(rpc::Channel& ch, const CallBudget& budget, std::uint32_t proc,
               std::uint32_t transfer, const std::uint8_t* data,
               std::size_t size);
int flashEnd(rpc::Channel& ch, proto::Clock::time_point deadline,
             std::uint32_t transfer);

int webBegin(rpc::Channel& ch, proto::Clock::time_point deadline,
             std::uint32_t count, std::uint32_t& transfer);
int webPage(rpc::Channel& ch, proto::Clock::time_point deadline,
            std::uint32_t transfer, const std::string& name,
            std::uint32_t length, std::uint32_t crc32);
int webEnd(rpc::Channel& ch, proto::Clock::time_point deadline,
           std::uint32_t transfer);

int commit(rpc::Channel& ch, proto::Clock::time_point deadline);
int reboot(rpc::Channel& ch, proto::Clock::time_point deadline);

}  // namespace vxi11::config
