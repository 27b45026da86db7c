/*
 * Turns bytes from the PC into file commands, carries them out on a storage directory and queues
 * the answers. feed() hands bytes to byte(), which gathers command lines and also drives the state
 * of a running exchange; start() opens an exchange, and a text or a reply may finish it at once or
 * leave a state that later bytes move on. What depends on time alone (a closing "%", an abandoned
 * exchange, the part cycle) happens in tick(), which deadline() says when to call. Answers gather
 * in out until take() empties it. reset_exchange() ends an exchange, while the sending counts and
 * cycle flags outlive it.
 */
#include "sim/sim.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "sim/storage.h"

namespace {

// Typed char so that adding one to a string appends a single byte. All are below 0x80, so
// comparing them with a uint8_t works whether char is signed or not.
constexpr char ACK = 0x06, LF = 0x0A, CR = 0x0D, DC1 = 0x11, DC2 = 0x12, DC3 = 0x13, DC4 = 0x14;

// Bytes that follow each block the PC reads while the text is open: it drops
// ten of them by count, so their values do not matter.
const std::string FILL(10, '\0');
// After ACK for a file the PC sends: four bytes it drops by count.
const std::string OUT_HEAD = "OK\r\n";
// After a text the PC sent: one byte it drops, then 'F' bytes and one other
// byte for its closing wait.
const std::string OUT_END = "\rFF\n";
// After a listing: one byte that is not 'F' for the PC's closing wait.
const std::string DIR_END = "\r";

// ASCII only and independent of the locale; bytes from 0x80 up, such as cp866 letters, stay as
// they are.
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The length check comes first so that the loop cannot read past the end of s; a word that would
// run over the end is no match.
bool ci_at(const std::string &s, size_t pos, const char *w) {
    size_t n = strlen(w);
    if (pos + n > s.size()) return false;
    for (size_t i = 0; i < n; i++)
        if (lower(s[pos + i]) != lower(w[i])) return false;
    return true;
}

// Equal lengths are required first, so "CIKLF" does not match "CIKL" as a mere prefix would.
bool ci_eq(const std::string &a, const char *b) {
    return a.size() == strlen(b) && ci_at(a, 0, b);
}

// The size test guards the unsigned subtraction, which would wrap when s is shorter than w.
bool ci_ends(const std::string &s, const char *w) {
    size_t n = strlen(w);
    return s.size() >= n && ci_at(s, s.size() - n, w);
}

// Text from the line made safe for the log and our own messages.
std::string printable(const std::string &s) {
    // One character out for one byte in. The loop variable is unsigned so that bytes from 0x80 up
    // fail the upper bound and become '?'.
    std::string r;
    for (unsigned char c : s)
        r += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    return r;
}

// Answers that mean yes: Y, y and the cp866 letters Д (0x84) and д (0xA4).
bool is_yes(const std::string &answer) {
    // Just the first byte decides, so "Y\r" is a yes; an empty answer is a no.
    if (answer.empty()) return false;
    unsigned char c = static_cast<unsigned char>(answer[0]);
    return c == 'Y' || c == 'y' || c == 0x84 || c == 0xA4;
}

// Splits at the last slash: "A/MP0" gives name "A" and device part "MP0". With no slash, substr(0,
// npos) keeps the whole text as the name and the device is empty.
void split_path(const std::string &path, SimCommand *c) {
    size_t slash = path.rfind('/');
    c->name = path.substr(0, slash);
    c->dev = slash == std::string::npos ? "" : storage_dev_name(path.substr(slash + 1));
}

// s must start with one of the four-character words that sim_parse looks for; substr(4) relies on
// that length. *c is overwritten even when the result is false.
bool parse_at(const std::string &s, SimCommand *c) {
    std::string rest = s.substr(4);
    *c = SimCommand{};
    if (ci_at(s, 0, "DIR,")) {
        if (rest.empty() || rest[0] != '/') return false;
        rest.erase(0, 1);
        // The suffix ",/TY1" is five characters and optional here: "/MP0,/TY1" loses its slash,
        // then its tail, and leaves "MP0".
        if (ci_ends(rest, ",/TY1")) rest.resize(rest.size() - 5);
        c->kind = SimCommand::Dir;
        c->dev = storage_dev_name(rest);
        return true;
    }
    if (ci_at(s, 0, "COP,")) {
        // The place of /TY1 gives the direction: first, as in "COP,/TY1,A/MP0", the PC sends a
        // text to be stored; last, as in "COP,A/MP0,/TY1", a stored file goes to the PC.
        if (ci_at(rest, 0, "/TY1,")) {
            c->kind = SimCommand::Output;
            split_path(rest.substr(5), c);
        } else if (ci_ends(rest, ",/TY1")) {
            c->kind = SimCommand::Input;
            split_path(rest.substr(0, rest.size() - 5), c);
        } else {
            return false;
        }
        return true;
    }
    // Splits on commas, keeping empty fields. The resize to three pads missing fields with empty
    // strings, so f[1] and f[2] can be read below: "A/MP0,10" becomes "A/MP0", "10", "".
    std::vector<std::string> f;
    for (size_t p = 0;;) {
        size_t q = rest.find(',', p);
        f.push_back(rest.substr(p, q == std::string::npos ? std::string::npos : q - p));
        if (q == std::string::npos) break;
        p = q + 1;
    }
    f.resize(3);
    if (ci_at(s, 0, "DEL,")) {
        c->kind = SimCommand::Del;
        split_path(rest, c);
    } else if (ci_at(s, 0, "REN,")) {
        c->kind = SimCommand::Ren;
        split_path(f[0], c);
        // Takes all that follows the first comma, not just f[1], so a further comma stays in the
        // new name and is judged by the name check in start().
        c->arg1 = rest.find(',') == std::string::npos ? "" : rest.substr(rest.find(',') + 1);
    } else if (ci_at(s, 0, "CRE,")) {
        c->kind = SimCommand::Cre;
        split_path(f[0], c);
        c->arg1 = f[1];
        c->arg2 = f[2];
    } else {
        return false;
    }
    return true;
}

// One byte of the text changed where it shows: a digit of the middle line
// turned into the next digit, else its first character into another letter.
void change_a_byte(std::vector<std::string> &lines) {
    // An empty text first gets one empty line, so that index size / 2 exists; that line then
    // becomes "X". With five lines the third is changed: "G01" turns into "G11", as the first
    // digit found is the one replaced.
    if (lines.empty()) lines.emplace_back();
    std::string &l = lines[lines.size() / 2];
    for (char &c : l)
        if (c >= '0' && c <= '9') {
            c = static_cast<char>(c == '9' ? '0' : c + 1);
            return;
        }
    if (l.empty())
        l = "X";
    else
        l[0] = l[0] == 'X' ? 'Y' : 'X';
}

// An empty string passes, which lets CRE leave its sizes out; a caller that needs a number must
// test for empty itself, as sim_parse_fault does.
bool digits_or_empty(const std::string &s) {
    return std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// What goes into a block for each stored line: the bytes that would break the
// PC's framing (zero, LF, CR, DC2, DC4 and '%', compared on their low 7 bits
// as it reads them) are left out; a line made only of them (a "%" line of a
// part program) is left out whole.
std::vector<std::string> sendable(const std::vector<std::string> &lines) {
    std::vector<std::string> r;
    for (const std::string &l : lines) {
        std::string s;
        for (char ch : l) {
            int u = static_cast<unsigned char>(ch) & 0x7F;
            if (u == 0 || u == LF || u == CR || u == DC2 || u == DC4 || u == '%') continue;
            s += ch;
        }
        // A line stored empty is kept and goes out as a bare CR LF; one emptied by the filter is
        // dropped.
        if (s.empty() && !l.empty()) continue;
        r.push_back(s);
    }
    return r;
}

} // namespace

bool sim_parse(const std::string &line, SimCommand *cmd) {
    static const char *const words[] = {"DIR,", "COP,", "DEL,", "REN,", "CRE,"};
    for (size_t pos = 0; pos + 4 <= line.size(); pos++)
        for (const char *w : words)
            if (ci_at(line, pos, w) && parse_at(line.substr(pos), cmd)) return true;
    return false;
}

// Reads "NAME" or "NAME:n", split at the last colon. The limit of six digits keeps stoi within
// range, and n must be at least 1 because fault() takes an nth of 0 to mean any sending. *fault is
// written only on success.
bool sim_parse_fault(SimFault::Kind kind, const std::string &text, SimFault *fault) {
    size_t colon = text.rfind(':');
    SimFault f;
    f.kind = kind;
    f.name = text.substr(0, colon);
    if (!storage_name_ok(f.name)) return false;
    if (colon != std::string::npos) {
        std::string n = text.substr(colon + 1);
        if (n.empty() || n.size() > 6 || !digits_or_empty(n)) return false;
        f.nth = std::stoi(n);
        if (f.nth < 1) return false;
    }
    *fault = f;
    return true;
}

// Asking about Refuse is what counts a sending; asking about Corrupt reads the count without
// raising it. So start() must ask Refuse first and once for each sending. On the second sending of
// "A" the count becomes 2, and a rule with nth 2 of either kind then matches. Keys are lower-cased
// so that "a" and "A" share one count.
bool Sim::fault(SimFault::Kind kind, const std::string &name) {
    std::string key;
    for (char c : name)
        key += lower(c);
    int n = kind == SimFault::Refuse ? ++sendings[key] : sendings[key];
    for (const SimFault &f : cfg.faults) {
        if (f.kind != kind || !ci_eq(name, f.name.c_str()) || (f.nth != 0 && f.nth != n)) continue;
        say(std::string("fault: sending ") + std::to_string(n) + " of " + printable(name) +
            (kind == SimFault::Refuse ? " refused" : " stored with a byte changed"));
        return true;
    }
    return false;
}

// The hold file is read again at each call, so its content can change while the emulator runs. A
// missing, unreadable or empty file means no hold. It relies on fault() having counted this
// sending already.
bool Sim::held(const std::string &name) {
    std::vector<std::string> lines;
    if (cfg.hold_file.empty() || !storage_read(cfg.hold_file, &lines) || lines.empty())
        return false;
    std::string key;
    for (char c : name)
        key += lower(c);
    // The first line is "NAME N" with one space. The number is compared as text, so "A 2" holds
    // the second sending of A but "A 02" holds none.
    size_t sp = lines[0].find(' ');
    if (sp == std::string::npos || !ci_eq(name, lines[0].substr(0, sp).c_str()) ||
        lines[0].substr(sp + 1) != std::to_string(sendings[key]))
        return false;
    say("hold: sending " + std::to_string(sendings[key]) + " of " + printable(name) +
        " stored, its acknowledgement held");
    return true;
}

Status Sim::open() {
    return storage_init(cfg.storage);
}

// Bytes handed over together share one time, so the gaps measured between them in byte() are zero.
void Sim::feed(const uint8_t *data, size_t n, long now) {
    for (size_t i = 0; i < n; i++)
        byte(data[i], now);
}

// The swap leaves out empty, so bytes are handed over once and the caller must send all it takes.
std::string Sim::take() {
    std::string r;
    r.swap(out);
    return r;
}

// Sending counts as activity: it restarts the quiet period that cycle() waits for.
void Sim::emit(const std::string &bytes, long now) {
    out += bytes;
    last_busy = now;
}

std::string Sim::noise_bytes() {
    std::string r;
    while (static_cast<int>(r.size()) < cfg.noise) {
        rng ^= rng << 13;
        rng ^= rng >> 17;
        rng ^= rng << 5;
        uint8_t b = static_cast<uint8_t>(rng >> 8);
        // Never one the PC could take for a byte it waits for.
        switch (b & 0x7F) {
        case ACK:
        case LF:
        case CR:
        case DC1:
        case DC2:
        case DC3:
        case DC4:
        case 0x1B:
        case '%':
        case 'F': continue;
        default: r += static_cast<char>(b);
        }
    }
    return r;
}

// Leaves out alone, because close_text() and out_close() queue their last bytes just before
// calling this. cmdbuf is left too; callers that need it empty clear it themselves.
void Sim::reset_exchange() {
    state = SimState::Idle;
    text.clear();
    text_next = 0;
    in_path.clear();
    in_devdir.clear();
    in_name.clear();
    in_keep = false;
    in_corrupt = false;
    in_hold = false;
    in_refuse = nullptr;
    in_lines.clear();
    in_line.clear();
    in_line_started = false;
    in_max_gap = 0;
    pct_pending = false;
    answer.clear();
    del_path.clear();
}

// Bytes not yet taken are dropped too, so that the end of an old answer does not reach the next
// connection. The cycle flags and sending counts stay.
void Sim::line_dropped() {
    if (state != SimState::Idle) say("exchange given up: the line went down");
    reset_exchange();
    cmdbuf.clear();
    out.clear();
}

// Each byte has two uses: it is collected as part of a possible command line, then given to the
// state of the running exchange. When a command is recognised, its LF goes no further than
// start().
void Sim::byte(uint8_t b, long now) {
    last_rx = last_busy = now;
    if (b == LF) {
        std::string line;
        line.swap(cmdbuf);
        bool crlf = !line.empty() && line.back() == CR;
        if (crlf) line.pop_back();
        // The PC ends command lines with CR LF and the lines of a file with LF
        // alone, so only CR LF can interrupt an exchange.
        if (state == SimState::Idle || crlf) {
            SimCommand c;
            if (sim_parse(line, &c)) {
                if (state != SimState::Idle) say("exchange given up: a new command came");
                start(c, now);
                return;
            }
            if (state == SimState::Idle) {
                // The explicit length 3 puts the zero byte into the set; without it the literal
                // would end there. Lines made only of spaces, zeros and CRs pass without a log
                // entry.
                if (line.find_first_not_of(std::string(" \0\r", 3)) != std::string::npos)
                    say("unknown command \"" + printable(line) + "\": no answer");
                return;
            }
        }
    } else if (b != DC1 && b != DC3) {
        // DC1 and DC3 are kept out because one landing inside a command word would hide it from
        // sim_parse.
        cmdbuf.push_back(static_cast<char>(b));
        // Keeps the newest 512 bytes, so input without any LF cannot grow the buffer, and a
        // command at the end of a long line is still found.
        if (cmdbuf.size() > 512) cmdbuf.erase(0, cmdbuf.size() - 512);
    }

    switch (state) {
    case SimState::Idle: return;
    case SimState::Text:
        // A DC1 from the PC asks for the next block. After the last block the next DC1 brings the
        // closing block instead; other bytes are ignored.
        if (b != DC1) return;
        if (text_next < text.size())
            send_block(now);
        else
            close_text(now);
        return;
    case SimState::OutOpen:
        if (b == '%') out_open(now);
        return;
    case SimState::OutAnswer:
    case SimState::DelAnswer:
        // The answer grows until LF. An answer ending in CR LF was first tried as a command above
        // and reaches this point only because it did not parse.
        if (b != LF) {
            answer.push_back(static_cast<char>(b));
            return;
        }
        if (state == SimState::OutAnswer) {
            in_keep = is_yes(answer);
            say(std::string("answer '") + printable(answer.substr(0, 1)) +
                "': " + (in_keep ? "overwrite" : "keep the old file, the text is thrown away"));
            state = SimState::OutData;
            // DC1 goes out after a no as well: the PC sends its text either way, and out_close()
            // drops it when in_keep is false.
            emit(std::string(1, DC1), now);
        } else {
            if (is_yes(answer)) {
                if (unlink(del_path.c_str()) == 0)
                    say("deleted " + printable(del_path));
                else
                    say("cannot delete " + printable(del_path) + ": " + strerror(errno));
            } else {
                say(std::string("answer '") + printable(answer.substr(0, 1)) + "': not deleted");
            }
            reset_exchange();
        }
        answer.clear();
        return;
    case SimState::OutData: break;
    }

    // A character of a line of the text the PC sends.
    if (b == CR) return; // stored lines carry no CR
    // Records the longest pause inside a line, from which tick() works out how long a "%" must
    // stand alone. LF clears in_line_started, so the wait between lines does not count, nor does
    // the pause before a "%".
    if (in_line_started && b != '%') in_max_gap = std::max(in_max_gap, now - in_last_char);
    in_line_started = true;
    in_last_char = now;
    // A "%" is held back until the next byte shows whether it ends the text. In "%%" the first
    // becomes data and the second is held in its place; a "%" followed by LF is stored as a line
    // of its own.
    if (pct_pending) {
        in_line += '%'; // something followed it: it was data
        pct_pending = false;
    }
    if (b == '%') {
        pct_pending = true;
        pct_at = now;
    } else if (b == LF) {
        in_lines.push_back(in_line);
        in_line.clear();
        in_line_started = false;
        // Asks the PC for its next line.
        emit(std::string(1, DC1), now);
    } else {
        in_line += static_cast<char>(b);
    }
}

void Sim::ack(long now) {
    emit(noise_bytes() + ACK, now);
}

// The first block goes out unasked, and byte() sends the others as DC1s arrive. text_dir is
// remembered because close_text() must end a listing differently from a file.
void Sim::send_text(std::vector<std::string> lines, bool dir, long now) {
    text = sendable(lines);
    text_next = 0;
    text_dir = dir;
    // Before the first block the PC drops anything but DC2.
    std::string lead = noise_bytes();
    if (text.empty()) {
        // "%" opens the text; no line, so the PC sends no DC3/DC1 for it.
        emit(lead + DC2 + '%' + DC4 + FILL, now);
        close_text(now);
        return;
    }
    emit(lead, now);
    state = SimState::Text;
    send_block(now);
}

// Needs text_next below text.size(). Only the first block carries the opening "%": for "N10" it is
// DC2, "%N10", CR, LF, DC4, then the ten fill bytes.
void Sim::send_block(long now) {
    size_t i = text_next++;
    std::string b(1, DC2);
    if (i == 0) b += '%';
    b += text[i];
    b += CR;
    b += LF;
    b += DC4;
    emit(b + FILL, now);
}

// Resets only after emit(), since text_dir and the queued bytes belong to the exchange that ends
// here.
void Sim::close_text(long now) {
    std::string b = std::string(1, DC2) + '%' + DC4;
    if (text_dir) b += DIR_END;
    emit(b, now);
    reset_exchange();
}

// The code must be five characters long, like "2  04": with the six of "CODE: " it makes the
// eleven bytes the PC counts. The state is not touched, so a caller expecting an answer sets it
// itself.
void Sim::reply(const std::string &msg, const char *code, long now) {
    // A line ending in LF, one byte, eleven bytes ending in the code; the PC
    // drops whatever precedes the line's LF, so noise may go first.
    emit(noise_bytes() + msg + "\r\n" + ">" + "CODE: " + code, now);
    say(msg + " [" + code + "]");
}

// Whatever exchange was open is dropped first. The ACK goes out before the device or name is
// checked, so errors come later in the form the command allows: as a text for DIR and COP in, as a
// code for the rest.
void Sim::start(const SimCommand &c, long now) {
    reset_exchange();
    cmdbuf.clear();
    // Indexed by c.kind, so the order must follow the SimCommand kinds.
    static const char *const names[] = {"DIR", "COP in", "COP out", "DEL", "REN", "CRE"};
    std::string what = std::string(names[c.kind]) + " " + printable(c.name) +
                       (c.kind == SimCommand::Dir ? "" : "/") + printable(c.dev);
    if (cfg.no_ack) {
        say(what + ": not acknowledged (--no-ack)");
        return;
    }
    std::string devdir = storage_device(cfg.storage, c.dev);
    std::string where = printable(c.name) + "/" + printable(c.dev);
    ack(now);

    switch (c.kind) {
    case SimCommand::Dir: {
        if (devdir.empty()) {
            say(what + ": no such device");
            send_text({"NO DEVICE " + printable(c.dev)}, true, now);
            return;
        }
        std::vector<std::string> lines;
        for (const StoredFile &f : storage_list(devdir)) {
            char buf[80];
            // A name is padded to eight and a size to six places, so "F" with 120 is "F", eight
            // spaces, then "   120". snprintf cuts a longer line to fit buf.
            snprintf(buf, sizeof buf, "%-8s %6ld", f.name.c_str(), f.size);
            lines.push_back(buf);
        }
        // A listing of MP0 is the cycle's cue: it allows a pending signal to go out and, once
        // CIKLF has come, marks the cycle program as started.
        if (devdir == storage_device(cfg.storage, "MP0")) {
            dir0_seen = true;
            if (ciklf_came && !started) say("cycle: the operator starts the cycle program");
            started = started || ciklf_came;
        }
        say(what + ": " + std::to_string(lines.size()) + " files");
        send_text(lines, true, now);
        return;
    }
    case SimCommand::Input: {
        // Failures travel as a one-line text in place of the file, in the same framing as a real
        // one.
        std::vector<std::string> lines;
        std::string path = devdir.empty() ? "" : storage_find(devdir, c.name);
        if (devdir.empty())
            lines = {"NO DEVICE " + printable(c.dev)};
        else if (path.empty())
            lines = {"FILE " + where + " NOT FOUND"};
        else if (!storage_read(path, &lines))
            lines = {"FILE " + where + " CANNOT BE READ"};
        else {
            say(what + ": " + std::to_string(lines.size()) + " lines");
            send_text(lines, false, now);
            return;
        }
        say(what + ": " + lines[0]);
        send_text(lines, false, now);
        return;
    }
    case SimCommand::Output: {
        // The exchange opens even when the command will be refused; the reason waits in in_refuse
        // until out_open() can send it after the PC's "%".
        emit(OUT_HEAD + DC1, now);
        state = SimState::OutOpen;
        if (devdir.empty()) {
            in_refuse = simcode::NO_DEVICE;
        } else if (!storage_name_ok(c.name)) {
            // The order matters: a bad device or name is turned away before fault() counts the
            // sending, and Corrupt and held() below use the count that the Refuse question has
            // just raised.
            in_refuse = simcode::BAD_NAME;
        } else if (fault(SimFault::Refuse, c.name)) {
            in_refuse = simcode::FAILED;
        } else {
            in_corrupt = fault(SimFault::Corrupt, c.name);
            in_hold = held(c.name);
            in_devdir = devdir;
            in_path = storage_find(devdir, c.name);
            in_name = c.name;
            // A new file is kept without asking. For an existing one in_keep stays false until the
            // PC answers yes, and in_path stays the file that was found.
            in_keep = in_path.empty();
            if (in_path.empty()) in_path = storage_new_path(devdir, c.name);
        }
        say(what + (in_refuse ? std::string(": refused [") + in_refuse + "]"
                    : in_keep ? ": new file"
                              : ": exists, will ask"));
        return;
    }
    case SimCommand::Del: {
        std::string path = devdir.empty() ? "" : storage_find(devdir, c.name);
        if (devdir.empty())
            reply("NO DEVICE " + printable(c.dev), simcode::NO_DEVICE, now);
        else if (!storage_name_ok(c.name))
            reply("BAD NAME " + where, simcode::BAD_NAME, now);
        else if (path.empty())
            reply("FILE " + where + " NOT FOUND", simcode::NO_FILE, now);
        else {
            // Nothing is deleted yet; the path found now is kept for the answer that byte()
            // collects.
            reply("DELETE " + where + " (Y/N)?", simcode::ASK_DELETE, now);
            del_path = path;
            state = SimState::DelAnswer;
        }
        return;
    }
    case SimCommand::Ren: {
        std::string to = printable(c.arg1);
        std::string src = devdir.empty() ? "" : storage_find(devdir, c.name);
        // rename() would silently replace an existing target, so a name held by another file is
        // refused first. dst equal to src passes, since the new name then leads to the very file
        // being renamed.
        std::string dst = devdir.empty() ? "" : storage_find(devdir, c.arg1);
        if (devdir.empty())
            reply("NO DEVICE " + printable(c.dev), simcode::NO_DEVICE, now);
        else if (!storage_name_ok(c.name) || !storage_name_ok(c.arg1))
            reply("BAD NAME " + where + " " + to, simcode::BAD_NAME, now);
        else if (src.empty())
            reply("FILE " + where + " NOT FOUND", simcode::NO_FILE, now);
        else if (!dst.empty() && dst != src)
            reply("FILE " + to + " EXISTS", simcode::NAME_TAKEN, now);
        else {
            std::string target = storage_new_path(devdir, c.arg1);
            if (rename(src.c_str(), target.c_str()) == 0)
                reply("RENAMED " + where + " TO " + to, simcode::DONE, now);
            else
                reply("CANNOT RENAME " + where + ": " + strerror(errno), simcode::FAILED, now);
        }
        return;
    }
    case SimCommand::Cre: {
        // Declared ahead of the chain because the write happens inside a condition and its error
        // is needed in the reply. The sizes are checked for digits only; the new file gets no
        // lines.
        Status made;
        if (devdir.empty())
            reply("NO DEVICE " + printable(c.dev), simcode::NO_DEVICE, now);
        else if (!storage_name_ok(c.name) || !digits_or_empty(c.arg1) || !digits_or_empty(c.arg2))
            reply("BAD NAME OR SIZE " + where + "," + printable(c.arg1) + "," + printable(c.arg2),
                  simcode::BAD_NAME, now);
        else if (!storage_find(devdir, c.name).empty())
            reply("FILE " + where + " EXISTS", simcode::NAME_TAKEN, now);
        else if (!(made = storage_write(storage_new_path(devdir, c.name), {})))
            reply("CANNOT CREATE " + where + ": " + printable(made.error().object) + ": " +
                      made.error().why(),
                  simcode::FAILED, now);
        else
            reply("CREATED " + where, simcode::DONE, now);
        return;
    }
    }
}

// Runs on the PC's "%". DC1 tells the PC to send its text; when asking about an existing file it
// is withheld, and byte() sends it once the answer is in.
void Sim::out_open(long now) {
    if (in_refuse) {
        // Any code but "2  04" is passed over: the PC goes on, we throw the text away.
        emit(std::string(">REPLY CODE:") + in_refuse + DC1, now);
        state = SimState::OutData;
    } else if (!in_keep) {
        emit(std::string(">REPLY CODE:") + simcode::ASK_REPLACE, now);
        state = SimState::OutAnswer;
    } else {
        emit(std::string(1, DC1), now);
        state = SimState::OutData;
    }
}

// Reached from tick() once a "%" has stood alone long enough; that "%" was never added to in_line,
// so it is not stored. A held sending is stored like any other but gets no closing bytes. cmdbuf
// is cleared because it still contains the end of the text.
void Sim::out_close(long now) {
    if (!in_line.empty()) in_lines.push_back(in_line); // a last line without LF
    if (in_keep && in_corrupt) change_a_byte(in_lines);
    if (in_keep) {
        if (Status st = storage_write(in_path, in_lines)) {
            say("stored " + printable(in_path) + ": " + std::to_string(in_lines.size()) + " lines");
            stored(in_devdir, in_name);
        } else {
            say("cannot store: " + printable(st.error().object) + ": " + st.error().why());
        }
    } else {
        say("text of " + std::to_string(in_lines.size()) + " lines thrown away");
    }
    if (!in_hold) emit(OUT_END, now);
    reset_exchange();
    cmdbuf.clear();
}

// Called after a successful write to follow the loading: CIKL clears the record of parts, CIKLF
// arms one run. dir0_seen is cleared with CIKLF, so the signal for this part needs a listing of
// MP0 made after it.
void Sim::stored(const std::string &devdir, const std::string &name) {
    if (cfg.cycle_ms < 0 || devdir != storage_device(cfg.storage, "MP0")) return;
    if (ci_eq(name, "CIKL")) {
        // A new loading begins: forget what ran before.
        ran.clear();
        armed = running = signal_pending = started = ciklf_came = false;
        say("cycle: CIKL came, a new loading");
    } else if (ci_eq(name, "CIKLF")) {
        // The PC has placed a part; whatever ran before is over.
        armed = ciklf_came = true;
        dir0_seen = running = signal_pending = false;
    }
}

// The end of a run is noted even during an exchange; sending the signal and starting a part wait
// for Idle and a quiet line. With a count of 3, parts 1 and 2 end with a signal pending and part 3
// does not.
void Sim::cycle(long now) {
    if (cfg.cycle_ms < 0) return;
    if (running && now >= run_end) {
        running = false;
        std::string p = "cycle: part " + std::to_string(run_part) + " done";
        if (run_part < run_count) {
            signal_pending = true;
            say(p);
        } else {
            say(p + ", the last of " + std::to_string(run_count) + ": no signal");
        }
    }
    if (state != SimState::Idle) return;
    bool quiet = now - last_busy >= cfg.quiet_ms;
    // The PC lists MP0 right before it starts waiting for the signal, so a "%"
    // sent before that would meet one of its waits for ACK and be lost.
    if (signal_pending && dir0_seen && quiet) {
        signal_pending = false;
        emit("%", now);
        say("cycle: signal \"%\"");
        return;
    }
    if (!armed || !started || running || signal_pending || !quiet) return;
    // Disarmed before the checks below, so a start that fails is reported once and not at each
    // tick; the next CIKLF arms it again.
    armed = false;

    std::string mp0 = storage_device(cfg.storage, "MP0");
    std::string mp2 = storage_device(cfg.storage, "MP2");
    std::string cikl = mp0.empty() ? "" : storage_find(mp0, "CIKL");
    std::string ciklf = mp0.empty() ? "" : storage_find(mp0, "CIKLF");
    std::string f = mp2.empty() ? "" : storage_find(mp2, "F");
    if (cikl.empty() || ciklf.empty() || f.empty()) {
        say("cycle: CIKL and CIKLF on MP0 and F on MP2 are needed; nothing runs");
        return;
    }
    long part = storage_number(ciklf), count = storage_number(cikl);
    std::vector<std::string> lines;
    if (part < 1) {
        say("cycle: CIKLF holds no part number");
    } else if (!storage_read(f, &lines)) {
        say("cycle: cannot read " + f);
    } else if (auto r = ran.find(part); r != ran.end() && r->second == lines) {
        say("cycle: part " + std::to_string(part) + " has run already");
    } else {
        // Texts of the parts are appended in the order they run. A failed append is logged and the
        // run goes on.
        std::string exe = (std::filesystem::path(cfg.storage) / "executed.nc").string();
        if (Status st = storage_append(exe, lines); !st)
            say("cycle: " + st.error().object + ": " + st.error().why());
        ran[part] = lines;
        running = true;
        run_end = now + cfg.cycle_ms;
        run_part = part;
        run_count = count;
        say("cycle: part " + std::to_string(part) + " of " + std::to_string(count) + " runs, " +
            std::to_string(lines.size()) + " lines");
    }
}

// The order counts: a finished text is closed first, which leaves Idle and keeps it from being
// given up below, and cycle() then sees the final state. With gaps of up to 50 ms the "%" must
// stand for 200 ms, or for close_ms if that is longer.
void Sim::tick(long now) {
    if (state == SimState::OutData && pct_pending &&
        now - pct_at >= std::max(cfg.close_ms, 4 * in_max_gap))
        out_close(now);
    if (state != SimState::Idle && now - last_rx >= cfg.abandon_ms) {
        say("exchange given up: nothing heard");
        reset_exchange();
        cmdbuf.clear();
    }
    cycle(now);
}

// The earliest time at which tick() has something to do, on the same clock as now, or -1 for none.
// Its conditions must match those in tick() and cycle(): a missing one delays the action, and an
// extra one leaves a past deadline that would wake the caller again and again.
long Sim::deadline() const {
    long d = -1;
    auto at = [&d](long t) {
        if (d < 0 || t < d) d = t;
    };
    if (state == SimState::OutData && pct_pending)
        at(pct_at + std::max(cfg.close_ms, 4 * in_max_gap));
    if (state != SimState::Idle) at(last_rx + cfg.abandon_ms);
    if (cfg.cycle_ms >= 0 && running) at(run_end);
    // Both wait for the same end of the quiet period, and only in Idle, as cycle() returns early
    // otherwise.
    if (cfg.cycle_ms >= 0 && state == SimState::Idle) {
        long q = last_busy + cfg.quiet_ms;
        if (armed && started && !running && !signal_pending) at(q);
        if (signal_pending && dir0_seen) at(q);
    }
    return d;
}
