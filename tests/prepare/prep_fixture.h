// A fresh working folder per test and small file helpers for the
// preparation tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace prep_test {

namespace fs = std::filesystem;

inline void write_file(const std::string &name, const std::string &content) {
    std::ofstream(name, std::ios::binary) << content;
}

inline std::string read_file(const std::string &name) {
    std::ifstream f(name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline std::vector<std::string> dir_entries() {
    std::vector<std::string> v;
    for (auto &e : fs::directory_iterator("."))
        v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

using Words = std::vector<std::string>;

inline Words operator+(Words a, const Words &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Lines joined as a DOS text file holds them.
inline std::string dos(const std::vector<std::string> &lines) {
    std::string s;
    for (const std::string &l : lines)
        s += l + "\r\n";
    return s;
}

class TempDir : public ::testing::Test {
  protected:
    fs::path old, dir;
    void SetUp() override {
        old = fs::current_path();
        char tmpl[] = "/tmp/nclnk-prep-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        fs::current_path(dir);
    }
    void TearDown() override {
        fs::current_path(old);
        fs::remove_all(dir);
    }
};

} // namespace prep_test
