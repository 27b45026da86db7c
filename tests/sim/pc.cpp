/*
 * Plays the PC's end of each exchange against the simulator, with time that moves only when pause
 * moves it. What the simulator answers is queued in rx, and the exchange steps take it from there
 * through recv, which advances the clock when the queue is empty. Each operation sends a command
 * line, waits for ACK and then runs its text or reply steps. Bytes left unread stay queued for the
 * next operation, whose wait_ack drops them up to the first ACK.
 */
#include "pc.h"

#include <cstdio>
#include <cstdlib>

namespace {
constexpr int ACK = 0x06, LF = 0x0A, CR = 0x0D, DC1 = 0x11, DC2 = 0x12, DC3 = 0x13, DC4 = 0x14;
}

void Pc::send(const std::string &bytes) {
    said += bytes;
    sim.feed(bytes, now);
    std::string o = sim.take();
    heard += o;
    rx.insert(rx.end(), o.begin(), o.end());
}

void Pc::send_spaced(const std::string &bytes, long gap_ms) {
    for (char c : bytes) {
        send(std::string(1, c));
        pause(gap_ms);
    }
}

// Stops at each deadline on the way, so timed events fire at their own moment: from 1000 with ms
// 3000 and a deadline at 2500, it ticks at 2500, then at 4000.
void Pc::pause(long ms) {
    long target = now + ms;
    for (int i = 0;; i++) {
        if (i > 100000) throw Hang("the sim's deadline never moves");
        long d = sim.deadline();
        if (d < 0 || d > target) break;
        // An overdue deadline is ticked at the present time; the clock never runs back.
        if (d > now) now = d;
        sim.tick(now);
        std::string o = sim.take();
        heard += o;
        rx.insert(rx.end(), o.begin(), o.end());
    }
    now = target;
    sim.tick(now);
    std::string o = sim.take();
    heard += o;
    rx.insert(rx.end(), o.begin(), o.end());
}

int Pc::recv() {
    for (int i = 0;; i++) {
        if (!rx.empty()) {
            int b = rx.front() & 0x7F;
            rx.pop_front();
            return b;
        }
        // A negative deadline means nothing is scheduled, so no byte could ever come.
        long d = sim.deadline();
        if (d < 0 || d > now + patience || i > 100000)
            throw Hang("the PC would wait forever; it heard " + hexs(heard));
        pause(d > now ? d - now : 0);
    }
}

std::string Pc::linger(long ms) {
    pause(ms);
    std::string r(rx.begin(), rx.end());
    rx.clear();
    return r;
}

void Pc::wait_ack() {
    while (recv() != ACK) {
    }
}

// n counts '%' across blocks: the first opens the text, the second ends it. DC2 "%N1" CR LF DC4
// yields "N1"; a later DC2 "%" DC4 returns without reading any fill.
void Pc::recv_text(const std::function<void(const std::string &)> &consumer) {
    int n = 0;
    std::string str, ready;
    bool strp = false;
    for (;;) {
        int b = recv();
        if (b == DC2) {
            for (;;) {
                b = recv();
                if (b == DC4) break;
                if (b == '%') n++;
                if (n == 1 && b != 0) {
                    if (b == CR) {
                        int after = recv(); // dropped unseen
                        ready = str;
                        str.clear();
                        strp = true;
                        // The byte after CR may itself be the block's end; reading on would run
                        // into the fill.
                        if (after == DC4) break;
                    } else if (b != '%' && b != DC2) {
                        str += static_cast<char>(b);
                    }
                }
            }
        }
        // This also runs for a byte outside a block, so the fill must be exactly ten bytes.
        if (n == 1) {
            for (int i = 0; i < 10; i++)
                recv();
            if (strp) {
                strp = false;
                send(std::string(1, DC3));
                consumer(ready);
                send(std::string(1, DC1));
            }
        }
        if (n == 2) return;
        if (n > 2) throw Hang("a third '%' in a text");
    }
}

// Also consumes the first byte that is not 'F', so the sender must supply one.
void Pc::wait_end() {
    while (recv() == 'F') {
    }
}

std::string Pc::read_reply() {
    while (recv() != LF) {
    }
    recv();
    std::string code;
    for (int i = 0; i < 11; i++) {
        int b = recv();
        if (i >= 6) code += static_cast<char>(b);
    }
    return code;
}

std::vector<std::string> Pc::dir(const std::string &dev3) {
    std::vector<std::string> lines;
    send_com("DIR,/" + dev3.substr(0, 3) + ",/TY1");
    wait_ack();
    recv_text([&](const std::string &l) { lines.push_back(l); });
    wait_end();
    return lines;
}

std::vector<std::string> Pc::input(const std::string &name, const std::string &dev) {
    std::vector<std::string> lines;
    send_com("COP," + name + "/" + dev + ",/TY1");
    wait_ack();
    recv_text([&](const std::string &l) { lines.push_back(l); });
    return lines;
}

void Pc::output(const std::string &file, const std::string &name, const std::string &dev,
                char answer, long gap_ms, long end_wait_ms) {
    std::string data;
    for (char c : file) {
        if (c == 0x1A) break;
        if (c != '\r') data += c;
    }
    size_t at = 0;
    last_code.clear();
    send_com("COP,/TY1," + name + "/" + dev);
    wait_ack();
    for (int i = 0; i < 4; i++)
        recv();
    // kc marks a DC1 already read after a reply, to be handled without another recv.
    bool n = false, konec = false, kc = false;
    int ch = 0;
    while (!konec) {
        if (!kc) ch = recv();
        if (ch == DC1) {
            kc = false;
            if (!n) {
                send("%");
                n = true;
                continue;
            }
            // One line goes out per DC1. "A\n" needs a second DC1 to find the end; an unfinished
            // last line ends at once.
            for (;;) {
                if (at >= data.size()) {
                    konec = true;
                    break;
                }
                char c = data[at++];
                send(std::string(1, c));
                pause(gap_ms);
                if (c == '\n') break;
            }
        } else if (ch == DC3) {
        } else {
            // The reply is 17 bytes counting the one in ch, with the code in the last five.
            for (int i = 0; i < 6; i++)
                recv();
            std::string code;
            for (int i = 0; i < 10; i++) {
                int b = recv();
                if (i >= 5) code += static_cast<char>(b);
            }
            last_code = code;
            if (code == "2  04") {
                pause(1000);
                send(std::string(1, answer) + "\r\n");
            }
            while (recv() != DC1) {
            }
            kc = true;
            ch = DC1;
        }
    }
    pause(end_wait_ms);
    send("%");
    // The simulator answers the closing '%' only after a silence, and this wait carries the clock
    // there.
    recv();
    wait_end();
}

std::string Pc::delet(const std::string &name, const std::string &dev, char answer) {
    send_com("DEL," + name + "/" + dev);
    wait_ack();
    std::string code = read_reply();
    if (code == "2  02") {
        pause(1000);
        send(std::string(1, answer) + "\r\n");
    }
    return code;
}

std::string Pc::command(const std::string &text) {
    send_com(text);
    wait_ack();
    return read_reply();
}

std::string hexs(const std::string &bytes) {
    std::string r;
    char b[4];
    // Unsigned, so 0x84 prints as 84 without sign extension and fits b.
    for (unsigned char c : bytes) {
        snprintf(b, sizeof b, "%02X ", c);
        r += b;
    }
    return r;
}
