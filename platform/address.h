// Network addresses of serial device servers as the command line writes
// them: "tcp://HOST:PORT" (raw TCP) and "rfc2217://HOST:PORT" (Telnet Com
// Port Control), HOST a name, an IPv4 address or an IPv6 address in
// brackets. Pure text rules, shared by the program and the emulator's
// --listen, so both take an address alike.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

struct NetAddress {
    bool rfc2217 = false; // else raw TCP
    std::string host;     // without the brackets of an IPv6 address
    int port = 0;         // 1..65535
    std::string text;     // as written
};

// True when s is written as a network address (it starts with "tcp://" or
// "rfc2217://"), well formed or not; anything else is a device path.
bool net_is_address(std::string_view s);
// Parses "tcp://HOST:PORT" or "rfc2217://HOST:PORT". When s is malformed,
// an Error of step "parse" with the fault in English as its reason ("no
// port in 'tcp://host'").
Result<NetAddress> net_parse(std::string_view s);
// Parses "HOST:PORT" alone (rfc2217 false); the same rules for HOST and
// PORT, but with any_port a port 0 (any free one, for a listening socket) is
// taken too.
Result<NetAddress> net_parse_hostport(std::string_view s, bool any_port = false);
