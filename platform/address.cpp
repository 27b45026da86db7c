#include "platform/address.h"

namespace {

std::string quoted(std::string_view s) {
    return "'" + std::string(s) + "'";
}

bool parse_port(std::string_view s, int *port, bool any) {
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
bool split(std::string_view s, std::string_view whole, std::string *host, int *port,
           std::string *why, bool any = false) {
    std::string_view h, rest;
    if (!s.empty() && s[0] == '[') {
        std::size_t close = s.find(']');
        if (close == std::string_view::npos) {
            *why = "unclosed '[' in " + quoted(whole);
            return false;
        }
        h = s.substr(1, close - 1);
        rest = s.substr(close + 1);
        bool ok = !h.empty();
        for (char c : h)
            ok = ok && (host_char(c) || c == ':' || c == '%');
        if (!ok || h.find(':') == std::string_view::npos) {
            *why = "no IPv6 address in the brackets of " + quoted(whole);
            return false;
        }
        if (rest.empty() || rest[0] != ':') {
            *why = "no port in " + quoted(whole);
            return false;
        }
        rest.remove_prefix(1);
    } else {
        std::size_t colon = s.rfind(':');
        if (s.empty() || colon == 0) {
            *why = "no host in " + quoted(whole);
            return false;
        }
        if (colon == std::string_view::npos) {
            *why = "no port in " + quoted(whole);
            return false;
        }
        h = s.substr(0, colon);
        rest = s.substr(colon + 1);
        if (h.find(':') != std::string_view::npos) {
            *why = "an IPv6 address goes in brackets: " + quoted(whole);
            return false;
        }
        for (char c : h)
            if (!host_char(c)) {
                *why = "bad host name in " + quoted(whole);
                return false;
            }
    }
    if (rest.empty()) {
        *why = "no port in " + quoted(whole);
        return false;
    }
    if (!parse_port(rest, port, any)) {
        *why =
            "port " + quoted(rest) + " is not " + (any ? "0" : "1") + "..65535 in " + quoted(whole);
        return false;
    }
    *host = h;
    return true;
}

} // namespace

bool net_is_address(std::string_view s) {
    return s.substr(0, 6) == "tcp://" || s.substr(0, 10) == "rfc2217://";
}

Result<NetAddress> net_parse(std::string_view s) {
    NetAddress r;
    std::string why;
    auto fault = [&] { return error_of("parse", std::string(s), 0, why); };
    std::string_view rest;
    if (s.substr(0, 6) == "tcp://") {
        rest = s.substr(6);
    } else if (s.substr(0, 10) == "rfc2217://") {
        r.rfc2217 = true;
        rest = s.substr(10);
    } else {
        why = quoted(s) + " is neither tcp://HOST:PORT nor rfc2217://HOST:PORT";
        return fault();
    }
    if (rest.empty()) {
        why = "no host and port in " + quoted(s);
        return fault();
    }
    if (!split(rest, s, &r.host, &r.port, &why)) return fault();
    r.text = s;
    return r;
}

Result<NetAddress> net_parse_hostport(std::string_view s, bool any_port) {
    NetAddress r;
    std::string why;
    if (!split(s, s, &r.host, &r.port, &why, any_port))
        return error_of("parse", std::string(s), 0, why);
    r.text = s;
    return r;
}
