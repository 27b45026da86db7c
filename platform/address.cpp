/*
 * Turns the text of a network address into host, port and protocol flag, or into a parse error
 * quoting the whole input. Both public parsers rely on split, which cuts the host from the port
 * and checks each. net_parse first strips the scheme and refuses port 0; net_parse_hostport
 * expects no scheme and lets its caller allow 0.
 */
#include "platform/address.h"

namespace {

std::string quoted(std::string_view s) {
    return "'" + std::string(s) + "'";
}

bool parse_port(std::string_view s, int *port, bool any) {
    // Five digits at most keep v within 99999, so it cannot overflow: "70000" passes the loop and
    // fails the range check. *port is written only on success.
    if (s.empty() || s.size() > 5) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < (any ? 0 : 1) || v > 65535) return false;
    *port = v;
    return true;
}

bool host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

// The host and port of "HOST:PORT"; whole is the text for the messages.
Result<NetAddress> split(std::string_view s, std::string_view whole, bool any = false) {
    auto fault = [&](std::string why) { return error_of("parse", std::string(whole), 0, why); };
    NetAddress r;
    std::string_view h, rest;
    if (!s.empty() && s[0] == '[') {
        std::size_t close = s.find(']');
        if (close == std::string_view::npos) return fault("unclosed '[' in " + quoted(whole));
        // For "[::1]:23" close is 4, which leaves "::1" in h and ":23" in rest.
        h = s.substr(1, close - 1);
        rest = s.substr(close + 1);
        bool ok = !h.empty();
        for (char c : h)
            ok = ok && (host_char(c) || c == ':' || c == '%');
        // The colon is required, so a plain host name in brackets is refused.
        if (!ok || h.find(':') == std::string_view::npos)
            return fault("no IPv6 address in the brackets of " + quoted(whole));
        if (rest.empty() || rest[0] != ':') return fault("no port in " + quoted(whole));
        rest.remove_prefix(1);
    } else {
        // Splitting at the last colon turns "::1:23" into "::1" and "23"; the colons left in h
        // then reveal the missing brackets.
        std::size_t colon = s.rfind(':');
        if (s.empty() || colon == 0) return fault("no host in " + quoted(whole));
        if (colon == std::string_view::npos) return fault("no port in " + quoted(whole));
        h = s.substr(0, colon);
        rest = s.substr(colon + 1);
        if (h.find(':') != std::string_view::npos)
            return fault("an IPv6 address goes in brackets: " + quoted(whole));
        for (char c : h)
            if (!host_char(c)) return fault("bad host name in " + quoted(whole));
    }
    if (rest.empty()) return fault("no port in " + quoted(whole));
    if (!parse_port(rest, &r.port, any))
        return fault("port " + quoted(rest) + " is not " + (any ? "0" : "1") + "..65535 in " +
                     quoted(whole));
    r.host = h;
    return r;
}

} // namespace

bool net_is_address(std::string_view s) {
    // substr stops at the end of a short s, so no length check is needed; case matters.
    return s.substr(0, 6) == "tcp://" || s.substr(0, 10) == "rfc2217://";
}

Result<NetAddress> net_parse(std::string_view s) {
    auto fault = [&](std::string why) { return error_of("parse", std::string(s), 0, why); };
    bool rfc2217 = s.substr(0, 10) == "rfc2217://";
    if (!rfc2217 && s.substr(0, 6) != "tcp://")
        return fault(quoted(s) + " is neither tcp://HOST:PORT nor rfc2217://HOST:PORT");
    std::string_view rest = s.substr(rfc2217 ? 10 : 6);
    if (rest.empty()) return fault("no host and port in " + quoted(s));
    Result<NetAddress> r = split(rest, s);
    if (!r) return r;
    // split never sees the scheme, so the flag and full text are set here.
    r->rfc2217 = rfc2217;
    r->text = s;
    return r;
}

Result<NetAddress> net_parse_hostport(std::string_view s, bool any_port) {
    Result<NetAddress> r = split(s, s, any_port);
    if (r) r->text = s;
    return r;
}
