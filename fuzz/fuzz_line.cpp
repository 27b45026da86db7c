// The line side of every exchange: the bytes the controller sends, fed to the
// exchange steps and to the six controller operations over a scripted COM1.
//
// Input: byte 0 chooses what runs (low nibble mod 9: RecvText, WaitAck,
// WaitEnd, DIR, INPUT, OUTPUT, DELET, REMOV, CREAT) and nw (bit 4); byte 1's
// low two bits give how many answer keys follow (a key byte 0 is Down, an
// extended key); its bit 2 repeats what the controller sends up to some 4 KB,
// bit 3 up to some 70 KB, so that an answer meets the bounds of a line and of
// a block. OUTPUT then takes a two-byte
// little-endian length and that many bytes as the disk file it sends. Everything after that is what
// the controller sends, all of it waiting on the line from the start.
//
// The keyboard: whenever the program waits for a key and the line has nothing
// for it, the next answer key is typed, and once they are used up ESC, as an
// operator would press it; every exchange must end on it.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/ibmpc.h"
#include "fake.h"
#include "fuzz_common.h"
#include "link/line.h"
#include "ops/ctrl.h"
#include "platform/video.h"
#include "port/uart.h"
#include "screen/windows.h"
#include "shell/shell.h"

using namespace ctrl;

namespace {

struct FuzzEnv : FakeEnv {
    std::vector<KeyEvent> answers;
    std::size_t next = 0;
    int escs = 0;

    int wait(int what, int timeout_ms) override {
        if ((what & WAIT_KEY) && timeout_ms < 0) {
            poll_keys();
            Line *l = uart_active();
            bool line_ready = (what & WAIT_LINE) && l && l->ready();
            if (!key_queued() && !line_ready) {
                if (next < answers.size()) {
                    key_push(answers[next++]);
                } else {
                    // An operation that keeps waiting for keys after this many
                    // ESCs would never give the operator back the menu.
                    FUZZ_CHECK(++escs < 1000);
                    key_push(K_ESC);
                }
            }
        }
        return FakeEnv::wait(what, timeout_ms);
    }
};

// The windows and the screen as the program start left them, put back after
// every run so that each run starts from the same state.
struct Snapshot {
    struct Win {
        WINDOW *w;
        _wnd rec;
        std::vector<uint16_t> cells;
    };
    std::vector<Win> wins;
    std::vector<uint16_t> screen;
    int ccol = 0, crow = 0;
    uint16_t shape = 0;

    static std::vector<WINDOW *> list() {
        std::vector<WINDOW *> l;
        for (WINDOW *w = listhead; w; w = w->_nx)
            l.push_back(w);
        return l;
    }
    void take() {
        wins.clear();
        for (WINDOW *w : list())
            wins.push_back({w, *w, std::vector<uint16_t>(w->_ws, w->_ws + w->_ww * w->_wh)});
        screen.clear();
        for (int r = 0; r < SCREEN_ROWS; r++)
            for (int c = 0; c < SCREEN_COLS; c++)
                screen.push_back(video_get(c, r));
        video_get_cursor(&ccol, &crow);
        shape = video_cursor_shape();
    }
    // The same windows in the same order must still be there: an operation
    // that leaves a window behind would grow the list with every run.
    void check_and_restore() {
        std::vector<WINDOW *> now = list();
        FUZZ_CHECK(now.size() == wins.size());
        for (std::size_t i = 0; i < now.size(); i++)
            FUZZ_CHECK(now[i] == wins[i].w);
        for (Win &s : wins) {
            FUZZ_CHECK(s.w->_ww == s.rec._ww && s.w->_wh == s.rec._wh && s.w->_ws == s.rec._ws);
            *s.w = s.rec;
            std::memcpy(s.w->_ws, s.cells.data(), s.cells.size() * sizeof(uint16_t));
        }
        for (int r = 0; r < SCREEN_ROWS; r++)
            for (int c = 0; c < SCREEN_COLS; c++)
                video_put(c, r, screen[static_cast<std::size_t>(r * SCREEN_COLS + c)]);
        video_set_cursor(ccol, crow);
        video_set_cursor_shape(shape);
    }
};

FuzzEnv *fenv;
ScriptLine *line;
Snapshot *snap;

std::string slurp(const char *path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// What may appear in a line handed on from the controller's text.
bool clean_line(const std::string &l) {
    for (unsigned char c : l)
        if (c == 0 || c == 0x0D || c == DC2 || c == DC4 || c == '%' || c >= 0x80) return false;
    return true;
}

// The PC's only bytes during a text: DC3 DC1 around each handing on.
bool pacing_only(const std::string &tx) {
    if (tx.size() % 2) return false;
    for (std::size_t i = 0; i < tx.size(); i += 2)
        if (tx[i] != DC3 || tx[i + 1] != DC1) return false;
    return true;
}

void reset_run() {
    fenv->script.clear();
    fenv->pauses.clear();
    fenv->now_ms = 0;
    fenv->bells = 0;
    fenv->waits = 0;
    fenv->answers.clear();
    fenv->next = 0;
    fenv->escs = 0;
    line->rx.clear();
    line->tx.clear();
    line->taken = 0;
    line->steps.clear();
    line->mark = 0;
}

// Drops every key left over, in the queue and in the console reader.
void drop_keys() {
    fenv->answers.clear();
    fenv->script.clear();
    key_clear();
    while (con_kbhit())
        con_getch();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzzsupport::absolute_args(argc, argv);
    fuzzsupport::enter_workdir("line");
    fenv = new FuzzEnv;
    line = new ScriptLine;
    if (!start_windows()) std::abort();
    start_screen();
    scrd = 0;
    uart_attach(0, line);
    port = 0;
    nport = 0x3F8;
    gdan = 0x3FD;
    bios_serial_init(0, 0xE3);
    snap = new Snapshot;
    snap->take();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    reset_run();
    std::size_t pos = 0;
    int op = (data[pos] & 0x0F) % 9;
    int nw = (data[pos] >> 4) & 1;
    pos++;
    int nkeys = data[pos++] & 3;
    for (int i = 0; i < nkeys && pos < size; i++, pos++)
        fenv->answers.push_back(data[pos] ? kc(data[pos]) : K_DOWN);
    if (op == 5) {
        std::size_t len = 0;
        if (pos < size) len = data[pos++];
        if (pos < size) len |= static_cast<std::size_t>(data[pos++]) << 8;
        len = std::min(len, size - pos);
        std::ofstream(std::string("PROG"), std::ios::binary)
            .write(reinterpret_cast<const char *>(data + pos), static_cast<std::streamsize>(len));
        pos += len;
    }
    // Bit 2: the answer repeated past the bound of a line, bit 3 past that of a block.
    std::size_t upto = data[1] & 8   ? max_answer_block + 4096
                       : data[1] & 4 ? max_answer_line + 256
                                     : 0;
    std::string rx(reinterpret_cast<const char *>(data + pos), size - pos);
    if (!rx.empty())
        while (rx.size() < upto)
            rx += rx.substr(0, upto - rx.size());
    line->feed(rx);

    std::string cmd; // the command line the operation must send first
    try {
        switch (op) {
        case 0: {
            Xchg x;
            std::vector<std::string> lines;
            bool closed = RecvText(x, [&](const std::string &l) {
                FUZZ_CHECK(clean_line(l));
                FUZZ_CHECK(l.size() <= max_answer_line);
                lines.push_back(l);
            });
            FUZZ_CHECK(closed || x.s == ESC || x.malformed);
            FUZZ_CHECK(!(closed && x.malformed));
            // Only an answer past a bound is malformed, and it ends there.
            if (x.malformed) {
                FUZZ_CHECK(line->taken > max_answer_line);
                FUZZ_CHECK(RecvCh(x) < 0 && line->rx.size() == rx.size() - line->taken);
            }
            FUZZ_CHECK(pacing_only(line->tx));
            break;
        }
        case 1: {
            Xchg x;
            bool acked = WaitAck(x);
            std::size_t at = 0;
            while (at < rx.size() && (static_cast<uint8_t>(rx[at]) & 0x7F) != ACK)
                at++;
            FUZZ_CHECK(acked == (at < rx.size()));
            FUZZ_CHECK(line->taken == (acked ? at + 1 : rx.size()));
            break;
        }
        case 2: {
            Xchg x;
            WaitEnd(x);
            std::size_t fs = 0;
            while (fs < rx.size() && (static_cast<uint8_t>(rx[fs]) & 0x7F) == 'F')
                fs++;
            FUZZ_CHECK(line->taken == std::min(fs + 1, rx.size()));
            break;
        }
        case 3:
            cmd = cmd_dir("MP0");
            DIR("MP0", nw);
            break;
        case 4: {
            // Receiving lists the device first: the copy is asked for only
            // when the listing holds the name.
            cmd = cmd_dir("MP1");
            INPUT("PROG", "MP1", nw);
            if (line->tx.find(cmd_input("PROG", "MP1") + "\r\n") != std::string::npos)
                FUZZ_CHECK(line->tx.find(cmd_input("PROG", "MP1")) > cmd.size());
            // The file, when one is written, holds whole lines, each ended by CR LF.
            std::string file = slurp("PROG");
            std::size_t start = 0;
            while (start < file.size()) {
                std::size_t cr = file.find("\r\n", start);
                FUZZ_CHECK(cr != std::string::npos);
                FUZZ_CHECK(clean_line(file.substr(start, cr - start)));
                start = cr + 2;
            }
            FUZZ_CHECK(scrlist->_wv == 0);
            break;
        }
        case 5:
            cmd = cmd_output("PROG", "MP1");
            OUTPUT("PROG", "MP1", "PROG", nw);
            FUZZ_CHECK(scrlist->_wv == 0);
            break;
        case 6:
            cmd = cmd_delet("F1", "MP2");
            DELET("F1", "MP2", nw);
            break;
        case 7:
            cmd = cmd_remov("F1", "MP2", "F2");
            REMOV("F1", "MP2", "F2", nw);
            break;
        case 8:
            cmd = cmd_creat("F1", "MP2", "80", "100");
            CREAT("F1", "MP2", "80", "100", nw);
            break;
        }
    } catch (const ScriptEnded &) {
        // A wait that nothing could end: the run is over, as the brief of the
        // fake machine has it.
    }
    if (!cmd.empty()) FUZZ_CHECK(line->tx.compare(0, cmd.size() + 2, cmd + "\r\n") == 0);
    // Message boxes live within one call.
    FUZZ_CHECK(textwnd == nullptr && ewnd == nullptr);
    drop_keys();
    snap->check_and_restore();
    fuzzsupport::clear_workdir();
    return 0;
}
