// A pseudo-terminal with a name, as a serial line for the tests: the
// program opens its slave side by path (a device as a user gives one), the
// test plays the far end on the master side.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>

struct LinePty {
    int master = -1, slave = -1;
    std::string path;
    LinePty() {
        char name[128];
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
    }
    ~LinePty() {
        close_master();
        if (slave >= 0) close(slave);
    }
    void close_master() {
        if (master >= 0) close(master);
        master = -1;
    }
    termios slave_termios() const {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }
    // Reads n bytes from the master, waiting at most 5 s for them.
    std::string read_master(std::size_t n) const {
        std::string got;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (got.size() < n && std::chrono::steady_clock::now() < end) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[512];
            ssize_t r = read(master, buf, sizeof buf);
            if (r > 0) got.append(buf, static_cast<std::size_t>(r));
        }
        return got;
    }
    void write_master(const std::string &s) const {
        ASSERT_EQ(write(master, s.data(), s.size()), static_cast<ssize_t>(s.size()));
    }
};
