// Bytes the presenter sends to a terminal (a pseudo-terminal, TERM
// xterm-256color): a whole start-like screen, then highlight moves in a menu.
// Goal: a highlight move (one 16-cell item back to normal, the next one
// highlighted, one flush) under 200 bytes. Exits 1 when the goal is missed.
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "platform/cp866.h"
#include "platform/env.h"
#include "platform/terminal.h"
#include "platform/video.h"

namespace {

int master = -1, slave = -1;
std::mutex m;
std::condition_variable cv;
std::string data; // what arrived since the last marker
std::atomic<bool> stopping{false};

void reader() {
    while (!stopping) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10) <= 0) continue;
        char buf[8192];
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) {
            std::lock_guard<std::mutex> g(m);
            data.append(buf, static_cast<std::size_t>(n));
            cv.notify_all();
        }
    }
}

// Bytes the presenter sent for one flush: a marker written to the terminal
// after the flush tells when all of them have arrived.
std::size_t flushed_bytes() {
    static const std::string mark = "\x1d<mark>\x1d";
    env().flush();
    ssize_t w = write(slave, mark.data(), mark.size());
    (void)w;
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [] { return data.find(mark) != std::string::npos; });
    std::size_t n = data.find(mark);
    data.erase(0, n + mark.size());
    return n;
}

void put_text(int col, int row, const char *text, uint8_t attr) {
    for (int i = 0; text[i]; i++)
        video_put(col + i, row, static_cast<uint16_t>(attr << 8 | static_cast<uint8_t>(text[i])));
}

// A screen like the program's start: a menu bar, framed windows in several
// colours, Russian texts, box drawing, a status line.
void start_like_screen() {
    const char *words[] = {"РАБОТА С ЧПУ"_866, "ОБРАБОТКА УП"_866, "КОНФИГУРАЦИЯ"_866,
                           "ВЫХОД"_866,        "УЧПУ M7420"_866,   "Нажмите ESC"_866};
    const uint8_t attrs[] = {0x1F, 0x1E, 0x3F, 0x4E, 0x70, 0x2F, 0x5F, 0x07};
    for (int r = 0; r < SCREEN_ROWS; r++) {
        int c = 0;
        for (int k = 0; c < SCREEN_COLS; k++) {
            const char *w = words[(r + k) % 6];
            uint8_t a = attrs[(r / 3 + k) % 8];
            for (int i = 0; w[i] && c < SCREEN_COLS; i++, c++)
                video_put(c, r, static_cast<uint16_t>(a << 8 | static_cast<uint8_t>(w[i])));
            if (c < SCREEN_COLS) video_put(c++, r, static_cast<uint16_t>(a << 8 | 0xB3)); // │
        }
    }
    for (int c = 0; c < SCREEN_COLS; c++) {
        video_put(c, 0, static_cast<uint16_t>(0x3F00 | 0xCD)); // ═
        video_put(c, 24, static_cast<uint16_t>(0x7000 | (c % 2 ? 0x20 : 0x18)));
    }
}

} // namespace

int main() {
    winsize ws{};
    ws.ws_row = SCREEN_ROWS;
    ws.ws_col = SCREEN_COLS;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
        std::perror("openpty");
        return 2;
    }
    std::thread t(reader);
    std::string err;
    if (!terminal_start_on(slave, slave, "xterm-256color", &err)) {
        std::fprintf(stderr, "screen_bytes: %s\n", err.c_str());
        stopping = true;
        t.join();
        return 2;
    }
    env_install(terminal_env());
    video_set_cursor_shape(0xFFFF);
    flushed_bytes(); // the terminal's set-up

    start_like_screen();
    std::size_t full = flushed_bytes();

    // A pull-down menu of items 16 cells wide.
    const char *items[] = {"КАТАЛОГ         "_866, "ПРИЕМ ИЗ УЧПУ   "_866, "ЗАГРУЗКА УЧПУ   "_866,
                           "УДАЛЕНИЕ        "_866, "ПЕРЕИМЕНОВАНИЕ  "_866, "СОЗДАНИЕ        "_866};
    const uint8_t normal = 0x1F, bar = 0x30;
    for (int i = 0; i < 6; i++)
        put_text(20, 5 + i, items[i], i == 0 ? bar : normal);
    std::size_t menu = flushed_bytes();

    std::size_t worst = 0, total = 0;
    int moves = 0, at = 0;
    for (int round = 0; round < 4; round++) {
        for (int step = 0; step < 10; step++) {
            int next = step < 5 ? at + 1 : at - 1; // down the menu, then back up
            if (next < 0 || next > 5) continue;
            put_text(20, 5 + at, items[at], normal);
            put_text(20, 5 + next, items[next], bar);
            std::size_t b = flushed_bytes();
            worst = b > worst ? b : worst;
            total += b;
            moves++;
            at = next;
        }
    }
    put_text(20, 5 + at, items[at], normal);
    std::size_t off = flushed_bytes();
    std::size_t idle = flushed_bytes();

    terminal_stop();
    stopping = true;
    t.join();
    close(slave);
    close(master);

    std::printf("full start-like screen (2000 cells): %zu bytes\n", full);
    std::printf("menu of 6 items drawn:               %zu bytes\n", menu);
    std::printf("highlight move (16 cells back, 16 on): %zu bytes average, %zu worst, %d moves\n",
                moves ? total / static_cast<std::size_t>(moves) : 0, worst, moves);
    std::printf("highlight off (16 cells):            %zu bytes\n", off);
    std::printf("flush with nothing changed:          %zu bytes\n", idle);
    bool ok = worst < 200 && idle == 0;
    std::printf("goal (move < 200 bytes, idle flush 0 bytes): %s\n", ok ? "met" : "MISSED");
    return ok ? 0 : 1;
}
