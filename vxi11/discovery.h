// Server discovery: one portmapper GETPORT request for the VXI-11 core
// program, sent by UDP to every broadcast address (or to one address), and
// the servers that answered with a port.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vxi11::discovery {

// The broadcast addresses of the IPv4 interfaces that are up, loopback
// aside, in network order, without duplicates.
std::vector<in_addr> broadcastAddresses();

// The GETPORT call for the core program over TCP, as one datagram.
std::vector<std::uint8_t> encodeRequest(std::uint32_t xid);

// True for a successful reply to call `xid` naming a non-zero port.
bool acceptReply(const std::uint8_t* data, std::size_t size, std::uint32_t xid);

// Sends the request to each target at `port`, again every kResendMs, and
// collects the answering addresses until waitMs has passed.  Returns false
// when no request could be sent at first; `found` is sorted ascending by
// numeric address, no duplicates.
bool search(const std::vector<in_addr>& targets, std::uint16_t port, int waitMs,
            std::vector<in_addr>& found);
inline constexpr int kResendMs = 100;

// Asks `target` alone for the core program's port, the request sent again
// every kProbeResendMs, until it names one (true) or waitMs has passed
// (false).  A server that is still away does not answer, or its host
// refuses the datagram; either way the next request may find it back.
bool probe(in_addr target, std::uint16_t port, int waitMs);
inline constexpr int kProbeResendMs = 50;

// "a.b.c.d".
std::string dotted(in_addr address);

}  // namespace vxi11::discovery
