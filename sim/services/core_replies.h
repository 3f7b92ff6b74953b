// The core channel's replies as the gateway encodes them, and the reply of
// each procedure that carries nothing but an error.
#pragma once

#include <cstdint>
#include <string>

#include "sim/rpc/message.h"

namespace gw::sim::services {

rpc::Outcome errorOnly(int error);
rpc::Outcome linkReply(int error, int lid, std::uint16_t abortPort,
                       std::uint32_t maxRecvSize);
rpc::Outcome writeReply(int error, std::uint32_t size = 0);
rpc::Outcome readReply(int error, const std::string& data = {}, int reason = 0);
rpc::Outcome readStbReply(int error, std::uint8_t stb = 0);
rpc::Outcome docmdReply(int error, const std::string& data = {});

}  // namespace gw::sim::services
