// A pseudo-terminal for the presenter tests: the program side (slave) is
// handed to terminal_start_on, the test reads what the presenter sent from
// the other side (master) on a thread, so a large redraw never blocks.
#pragma once

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

struct Pty {
    int master = -1, slave = -1;

    explicit Pty(int rows = 25, int cols = 80, bool reader = true) {
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(cols);
        if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) master = slave = -1;
        if (reader && master >= 0) thread = std::thread([this] { read_loop(); });
    }
    ~Pty() {
        {
            std::lock_guard<std::mutex> g(m);
            stopping = true;
        }
        if (thread.joinable()) thread.join();
        if (slave >= 0) close(slave);
        if (master >= 0) close(master);
    }

    // Bytes the program side sent since the last call. A marker written to
    // the program side after them shows when they have all arrived.
    std::string collect() {
        static const std::string mark = "\x1d\x1d<end>\x1d\x1d";
        ssize_t w = write(slave, mark.data(), mark.size());
        (void)w;
        std::unique_lock<std::mutex> g(m);
        cv.wait_for(g, std::chrono::seconds(10),
                    [&] { return data.find(mark) != std::string::npos; });
        std::size_t at = data.find(mark);
        if (at == std::string::npos) return "<timed out>" + data;
        std::string out = data.substr(0, at);
        data.erase(0, at + mark.size());
        return out;
    }

    void type(const std::string &bytes) {
        ssize_t w = write(master, bytes.data(), bytes.size());
        (void)w;
    }

    void resize(int rows, int cols) {
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(cols);
        ioctl(master, TIOCSWINSZ, &ws);
    }

  private:
    std::thread thread;
    std::mutex m;
    std::condition_variable cv;
    std::string data;
    bool stopping = false;

    void read_loop() {
        for (;;) {
            {
                std::lock_guard<std::mutex> g(m);
                if (stopping) return;
            }
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            std::lock_guard<std::mutex> g(m);
            data.append(buf, static_cast<std::size_t>(n));
            cv.notify_all();
        }
    }
};
