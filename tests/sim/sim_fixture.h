// A Sim on a fresh storage folder, fed by hand or through the PC model.
#pragma once

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "pc.h"
#include "sim/sim.h"

namespace simtest {
const std::string ACK = "\x06", DC1 = "\x11", DC2 = "\x12", DC3 = "\x13", DC4 = "\x14";
const std::string FILL(10, '\0');
// A listing line: the name in eight columns, a space, the size in six.
inline std::string entry(const std::string &name, long size) {
    char b[64];
    snprintf(b, sizeof b, "%-8s %6ld", name.c_str(), size);
    return b;
}
} // namespace simtest

struct SimFixture : ::testing::Test {
    ScratchDir tmp{"nclnk-sim"};
    SimConfig cfg;
    std::unique_ptr<Sim> sim;
    std::unique_ptr<Pc> pc;
    std::vector<std::string> logs;

    void SetUp() override { cfg.storage = tmp.str(); }

    Sim &make() {
        sim = std::make_unique<Sim>(cfg);
        sim->log = [this](const std::string &s) { logs.push_back(s); };
        Status st = sim->open();
        EXPECT_TRUE(st) << st.error().text();
        pc = std::make_unique<Pc>(*sim);
        return *sim;
    }
    std::filesystem::path file(const std::string &dev, const std::string &name) const {
        return tmp.path / dev / name;
    }
    void put(const std::string &dev, const std::string &name, const std::string &content) {
        std::filesystem::create_directories(tmp.path / dev);
        write_file(file(dev, name), content);
    }
    // Feeds bytes at the PC model's time and returns the sim's answer at once.
    std::string ask(const std::string &bytes) {
        sim->feed(bytes, pc->now);
        return sim->take();
    }
    bool logged(const std::string &part) const {
        for (const std::string &l : logs)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};
