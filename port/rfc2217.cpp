/*
 * Speaks the client side of Telnet with Com Port Control on byte strings, without touching a
 * socket. feed runs received bytes through a state machine that sorts them into data for the
 * reader, replies for the server and reported settings. set_up asks for a speed, 8N1 and no flow
 * control, at once if the option is agreed; otherwise want_baud_ holds the request until verb sees
 * the server accept. The caller must send what start, set_up and encode produce and what feed puts
 * in reply.
 */
#include "port/rfc2217.h"

using namespace telnet;

namespace {

// Com Port Control commands, client to server; the server answers with 100 more.
constexpr uint8_t SET_BAUDRATE = 1, SET_DATASIZE = 2, SET_PARITY = 3, SET_STOPSIZE = 4,
                  SET_CONTROL = 5, NOTIFY_LINESTATE = 6, NOTIFY_MODEMSTATE = 7;
constexpr uint8_t SERVER = 100;
constexpr uint8_t CR = 0x0D, NUL = 0;
constexpr std::size_t sb_max = 64; // longer subnegotiations are cut; ours need 5 bytes

// Which options each side may have on: BINARY, SGA, COM-PORT.
constexpr bool want_us[3] = {true, true, true};
// COM-PORT is offered by our side alone, so a server's own WILL for it is answered with DONT.
constexpr bool want_him[3] = {true, true, false};

void cmd(std::string *out, uint8_t verb, uint8_t opt) {
    *out += static_cast<char>(IAC);
    *out += static_cast<char>(verb);
    *out += static_cast<char>(opt);
}

// A value byte equal to IAC is doubled, or the server would take it for the start of the closing
// IAC SE.
void sb_byte(std::string *out, uint8_t b) {
    if (b == IAC) *out += static_cast<char>(IAC);
    *out += static_cast<char>(b);
}

void comport(std::string *out, uint8_t code, const uint8_t *v, int n) {
    *out += static_cast<char>(IAC);
    *out += static_cast<char>(SB);
    *out += static_cast<char>(COM_PORT);
    *out += static_cast<char>(code);
    for (int i = 0; i < n; i++)
        sb_byte(out, v[i]);
    *out += static_cast<char>(IAC);
    *out += static_cast<char>(SE);
}

} // namespace

int Rfc2217::index(uint8_t opt) {
    switch (opt) {
    case BINARY: return 0;
    case SGA: return 1;
    case COM_PORT: return 2;
    default: return -1;
    }
}

std::string Rfc2217::start() {
    std::string out;
    // WantYes records an offer in flight, so verb takes the server's agreement as an answer and
    // sends nothing back. SGA is not offered, only accepted when the server proposes it.
    us_[0] = us_[2] = him_[0] = Opt::WantYes;
    cmd(&out, WILL, BINARY);
    cmd(&out, DO, BINARY);
    cmd(&out, WILL, COM_PORT);
    return out;
}

std::string Rfc2217::settings() const {
    std::string out;
    // High byte first: 9600 is 0x2580 and goes out as 0, 0, 37, 128.
    uint8_t baud[4] = {static_cast<uint8_t>(want_baud_ >> 24),
                       static_cast<uint8_t>(want_baud_ >> 16),
                       static_cast<uint8_t>(want_baud_ >> 8), static_cast<uint8_t>(want_baud_)};
    const uint8_t eight = 8, none = 1, one = 1, no_flow = 1;
    comport(&out, SET_BAUDRATE, baud, 4);
    comport(&out, SET_DATASIZE, &eight, 1);
    comport(&out, SET_PARITY, &none, 1);
    comport(&out, SET_STOPSIZE, &one, 1);
    comport(&out, SET_CONTROL, &no_flow, 1);
    return out;
}

std::string Rfc2217::set_up(long baud) {
    // Answers gathered for an earlier set-up must not count towards this one.
    reported = {};
    answers_ = 0;
    want_baud_ = baud;
    if (!agreed()) return {};
    std::string out = settings();
    want_baud_ = 0;
    return out;
}

// IAC is doubled. Until our BINARY is agreed a CR needs a NUL after it, so 0D goes out as 0D 00,
// and afterwards as 0D alone.
void Rfc2217::encode(uint8_t b, std::string *out) const {
    *out += static_cast<char>(b);
    if (b == IAC)
        *out += static_cast<char>(IAC);
    else if (b == CR && us_[0] != Opt::Yes)
        *out += static_cast<char>(NUL);
}

// DO and DONT concern our options, WILL and WONT the server's. An unknown option works on the
// local none, so a request to turn it on is refused and one to turn it off is ignored. Silence
// when nothing changes keeps the two sides from acknowledging each other forever.
void Rfc2217::verb(uint8_t v, uint8_t opt, std::string *reply) {
    int i = index(opt);
    bool ours = v == DO || v == DONT;
    bool on = v == DO || v == WILL;
    Opt none = Opt::No;
    Opt &s = i < 0 ? none : ours ? us_[i] : him_[i];
    bool wanted = i >= 0 && (ours ? want_us[i] : want_him[i]);
    uint8_t yes = ours ? WILL : DO, no = ours ? WONT : DONT;
    if (on) {
        if (s == Opt::Yes) return;
        if (s == Opt::WantYes) {
            s = Opt::Yes;
        } else if (wanted) {
            s = Opt::Yes;
            cmd(reply, yes, opt);
        } else {
            cmd(reply, no, opt);
        }
        if (ours && opt == COM_PORT && want_baud_) {
            *reply += settings();
            want_baud_ = 0;
        }
        return;
    }
    if (s == Opt::No) return;
    // Only an option that was on needs an acknowledgement; in WantYes the refusal is itself the
    // answer to our offer.
    if (s == Opt::Yes) cmd(reply, no, opt);
    if (ours && opt == COM_PORT) refused_ = true;
    s = Opt::No;
}

void Rfc2217::subneg() {
    if (sb_opt_ != COM_PORT || sb_.empty()) return;
    auto v = [&](std::size_t k) { return static_cast<uint8_t>(sb_[k]); };
    uint8_t code = v(0);
    // The server's codes are the client's plus 100: 101, 0, 0, 37, 128 reports 9600 baud. Each of
    // the five settings has its own bit in answers_, which reaches 31 when all have been reported;
    // a message that is too short sets none.
    if (code < SERVER || sb_.size() < 2) return;
    switch (code - SERVER) {
    case SET_BAUDRATE:
        if (sb_.size() < 5) return;
        reported.baud = static_cast<long>(static_cast<unsigned long>(v(1)) << 24 |
                                          static_cast<unsigned long>(v(2)) << 16 |
                                          static_cast<unsigned long>(v(3)) << 8 | v(4));
        answers_ |= 1;
        break;
    case SET_DATASIZE:
        reported.data_bits = v(1);
        answers_ |= 2;
        break;
    case SET_PARITY:
        reported.parity = v(1);
        answers_ |= 4;
        break;
    case SET_STOPSIZE:
        reported.stop_bits = v(1);
        answers_ |= 8;
        break;
    case SET_CONTROL:
        // Only the answer on outbound flow control counts; BREAK, DTR and RTS
        // states come on the same code.
        if (v(1) >= 1 && v(1) <= 3) {
            reported.control = v(1);
            answers_ |= 16;
        }
        break;
    case NOTIFY_LINESTATE: line_state = v(1); break;
    case NOTIFY_MODEMSTATE: modem_state = v(1); break;
    default: break;
    }
}

// The state lives in members between calls, so a command split across two reads resumes where it
// stopped.
void Rfc2217::feed(const uint8_t *p, std::size_t n, std::string *data, std::string *reply) {
    for (std::size_t k = 0; k < n; k++)
        step(p[k], data, reply);
}

void Rfc2217::step(uint8_t b, std::string *data, std::string *reply) {
    switch (st_) {
    case St::Data:
        if (b == IAC) {
            st_ = St::Iac;
            break;
        }
        // Outside binary mode a NUL after CR is padding, so 0D 00 yields just 0D; in binary mode
        // it is data.
        if (cr_ && b == NUL && him_[0] != Opt::Yes) {
            cr_ = false;
            break;
        }
        cr_ = b == CR;
        *data += static_cast<char>(b);
        break;
    case St::Iac:
        if (b == IAC) {
            cr_ = false;
            *data += static_cast<char>(IAC);
            st_ = St::Data;
        } else if (b >= WILL && b <= DONT) {
            // The range test relies on WILL, WONT, DO and DONT having consecutive codes. The
            // option comes in the next byte, so the verb is kept until then.
            verb_ = b;
            st_ = St::Verb;
        } else if (b == SB) {
            st_ = St::SbOpt;
        } else {
            st_ = St::Data; // NOP, GA, DM and the other two-byte commands
        }
        break;
    case St::Verb:
        verb(verb_, b, reply);
        st_ = St::Data;
        break;
    case St::SbOpt:
        sb_opt_ = b;
        sb_.clear();
        st_ = St::SbData;
        break;
    case St::SbData:
        // Bytes beyond sb_max are dropped but still scanned, so the end of an overlong message is
        // found.
        if (b == IAC)
            st_ = St::SbIac;
        else if (sb_.size() < sb_max)
            sb_ += static_cast<char>(b);
        break;
    case St::SbIac:
        if (b == IAC) {
            if (sb_.size() < sb_max) sb_ += static_cast<char>(IAC);
            st_ = St::SbData;
        } else {
            // SE ends it; anything else is a command that cut it short,
            // taken as such after what came so far.
            subneg();
            st_ = St::Data;
            if (b != SE) {
                // The IAC already read belongs to the new command, so this byte is replayed in the
                // Iac state: after IAC DO the machine waits for the option. It recurses only once,
                // since b is not IAC here.
                st_ = St::Iac;
                step(b, data, reply);
            }
        }
        break;
    }
}
