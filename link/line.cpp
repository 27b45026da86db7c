// NPort and the exchange steps. Everything goes through the UART registers
// chosen by NPort; waiting happens in the platform's one wait primitive, on
// the keyboard and (when the status register belongs to the active line) on
// the line, so an idle link costs no processor time.
#include "link/line.h"

#include <vector>

#include "console/ibmpc.h"
#include "platform/cp866.h"
#include "platform/env.h"
#include "platform/state.h"
#include "port/uart.h"
#include "settings/settings.h"
#include "window/twindowl.h"

int16_t port, nport, gdan;
int32_t razch;

namespace {

constexpr uint8_t CR = 0x0D, LF = 0x0A;

uint16_t reg(int16_t addr) {
    return static_cast<uint16_t>(addr);
}

std::string cut(const std::string &s) {
    return std::string(cp866::up_to_space(s));
}

std::string text(const char *s) {
    return s ? std::string(s) : std::string();
}

// A line that never pauses leaves RecvCh no wait, and a wait is where the
// screen is shown: after a run of bytes without one, the screen is shown
// every show_every_us of the machine's time. A paced exchange waits between
// its few bytes and is left alone.
constexpr int64_t show_every_us = 50'000;
constexpr int run_bytes = 512;
int64_t shown_at = 0; // the last wait, or the last show of a run
int run = 0;          // bytes taken since then

const StateReset reset_link([] {
    port = nport = gdan = 0;
    razch = 0;
    shown_at = 0;
    run = 0;
});

} // namespace

int NPort() {
    if (inte[SET_PORT] >= 0 && inte[SET_PORT] <= conf_largest[SET_PORT]) {
        port = static_cast<int16_t>(setting_means(SET_PORT, inte[SET_PORT]));
        nport = static_cast<int16_t>(uart_data_register(port));
        gdan = static_cast<int16_t>(uart_status_register(port));
    } // else the previous port stays in force
    if (part_size(inte[SET_PART_SIZE])) razch = part_size(inte[SET_PART_SIZE]);
    return uart_init(port, LineBaud());
}

void SendCh(uint8_t b) {
    outportb(reg(nport), b);
    // The holding register frees once the byte before has had its time on
    // the line, so the line stays busy without asking the device per byte.
    while (!(inportb(reg(gdan)) & 0x20))
        uart_wait_tx(reg(gdan));
}

void DropCh() {
    inportb(reg(nport));
}

void WaitSent() {
    uart_drain(reg(gdan));
}

void SendCom(const std::string &text) {
    for (char c : text)
        SendCh(static_cast<uint8_t>(c));
    SendCh(CR);
    SendCh(LF);
}

int TakeKey() {
    if (!con_kbhit()) return -1;
    int k = con_getch();
    if (k == 0 && con_kbhit()) con_getch();
    return k;
}

namespace {

void show_now_and_then() {
    if (++run < run_bytes) return;
    int64_t now = clock_us();
    if (now - shown_at < show_every_us && now >= shown_at) return;
    shown_at = now;
    run = 0;
    env().flush();
}

} // namespace

int RecvCh(Xchg &x) {
    for (;;) {
        if (x.s == ESC) return -1; // the latch: later keys are left alone
        if (x.silent || x.malformed || link_lost(x)) return -1;
        if (int k = TakeKey(); k >= 0) {
            x.s = k;
            if (x.s == ESC) return -1;
        }
        // A key still being told apart (an Esc, or the start of a sequence)
        // is decided first: it was typed before the waiting byte was taken.
        if (int ms = env().key_pending_ms(); ms >= 0) {
            env().wait(WAIT_KEY, ms);
            continue;
        }
        if (inportb(reg(gdan)) & 0x01) {
            x.ch = inportb(reg(nport)) & 0x7F;
            show_now_and_then();
            return x.ch;
        }
        // Wake on the line only when the status register read above is the
        // active line's: a byte elsewhere would wake the wait for nothing.
        int what = WAIT_KEY;
        Line *l = uart_line_at(reg(gdan));
        if (l && l == uart_active()) what |= WAIT_LINE;
        // A wait that ends with nothing to show is the silence running out
        // (a loss or return of the line ends it too, and is seen above).
        if (env().wait(what, x.silence_ms) == 0 && x.silence_ms > 0 && !link_lost(x) &&
            !con_kbhit() && !(inportb(reg(gdan)) & 0x01))
            x.silent = true;
        shown_at = clock_us(); // the wait showed the screen
        run = 0;
    }
}

bool WaitAck(Xchg &x) {
    for (;;) {
        int b = RecvCh(x);
        if (b < 0) return false;
        if (b == ACK) return true;
    }
}

bool RecvText(Xchg &x, const std::function<void(const std::string &)> &consumer) {
    int n = 0;                     // '%' seen
    std::string str;               // the line being built, up to max_answer_line
    std::vector<std::string> done; // lines completed in the current block
    std::size_t held = 0;          // their bytes
    // An answer past its bounds ends the reception, whatever follows.
    auto malformed = [&x] {
        x.malformed = true;
        return false;
    };
    for (;;) {
        int b = RecvCh(x);
        if (b < 0) return false;
        if (b == DC2) {
            for (;;) {
                b = RecvCh(x);
                if (b < 0) return false; // lines of this block are not handed on
                if (b == DC4) break;
                if (b == '%') n++;
                if (n != 1 || b == 0) continue;
                if (b == CR) {
                    int after = RecvCh(x); // the LF, whatever it is
                    if (after < 0) return false;
                    held += str.size() + 2; // with its CR and the byte after
                    if (held > max_answer_block) return malformed();
                    done.push_back(std::move(str));
                    str.clear();
                    if (after == DC4) break;
                } else if (b != '%' && b != DC2) {
                    if (str.size() >= max_answer_line) return malformed();
                    str += static_cast<char>(b);
                }
            }
        }
        bool aborted = false;
        if (n == 1) {
            for (int i = 0; i < 10 && !aborted; i++)
                aborted = RecvCh(x) < 0;
            if (!done.empty()) {
                // The controller pauses on DC3 while the lines are shown or stored.
                SendCh(DC3);
                for (const std::string &l : done)
                    consumer(l);
                SendCh(DC1);
                done.clear();
                held = 0;
            }
        }
        if (n == 2) {
            // The text is closed: nothing more comes, so no pause is asked for.
            for (const std::string &l : done)
                consumer(l);
            return true;
        }
        if (aborted) return false;
    }
}

void WaitEnd(Xchg &x) {
    while (RecvCh(x) == 'F') {
    }
}

void ShowDone(int nw) {
    if (nw != 1) return;
    text_message("КОМАНДА ВЫПОЛНЕНА"_866);
    delay(1000);
    clear_textmes();
}

void ShowAborted(int nw) {
    if (nw != 1) return;
    text_message("КОМАНДА ПРЕРВАНА "_866); // as wide as the completion box
    delay(1000);
    clear_textmes();
}

std::string cmd_dir(const char *nameu) {
    std::string com = "DIR,/   ,/TY1";
    for (int i = 0; i < 3; i++)
        com[5 + i] = nameu[i];
    return com;
}

std::string dir_device_sent(const char *nameu) {
    std::string d = cmd_dir(nameu).substr(5, 3);
    while (!d.empty() && (d.back() == ' ' || d.back() == 0))
        d.pop_back();
    return d;
}

std::vector<std::string> fields_sent(const std::vector<const char *> &fields) {
    std::vector<std::string> sent;
    bool ended = false;
    for (const char *f : fields) {
        std::string t = text(f);
        std::string_view head = cp866::up_to_space(t);
        sent.emplace_back(ended ? std::string_view() : head);
        ended = ended || head.size() < t.size();
    }
    return sent;
}

std::string cmd_input(const char *name, const char *nameu) {
    return cut("COP," + text(name) + "/" + text(nameu) + ",/TY1  ");
}

std::string cmd_output(const char *fname, const char *nameu) {
    return cut("COP,/TY1," + text(fname) + "/" + text(nameu));
}

std::string cmd_delet(const char *name, const char *nameu) {
    return cut("DEL," + text(name) + "/" + text(nameu));
}

std::string cmd_remov(const char *name, const char *nameu, const char *nname) {
    return cut("REN," + text(name) + "/" + text(nameu) + "," + text(nname));
}

std::string cmd_creat(const char *name, const char *nameu, const char *rstr, const char *rfile) {
    return cut("CRE," + text(name) + "/" + text(nameu) + "," + text(rstr) + "," + text(rfile));
}
