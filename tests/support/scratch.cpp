/*
 * Makes temporary folders and environment changes that are undone by destructors, plus whole-file
 * reads and writes for checking results. Both folder types get their path from make_scratch;
 * ScratchCwd also moves the whole process into its folder, so relative paths resolve there.
 */
#include "scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <stdlib.h>

namespace fs = std::filesystem;

namespace {
fs::path make_scratch(const std::string &prefix) {
    std::string t = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the X characters in t itself, so t then holds the real name.
    if (!mkdtemp(t.data())) throw std::runtime_error("mkdtemp " + t + " failed");
    return t;
}
} // namespace

ScratchDir::ScratchDir(const std::string &prefix) : path(make_scratch(prefix)) {}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
}

ScratchCwd::ScratchCwd(const std::string &prefix) : old(fs::current_path()) {
    dir = make_scratch(prefix);
    fs::current_path(dir);
}

ScratchCwd::~ScratchCwd() {
    std::error_code ec;
    // Leaves the folder before removing it; the error_code forms keep the destructor from
    // throwing.
    fs::current_path(old, ec);
    EXPECT_FALSE(ec) << "back to " << old << ": " << ec.message();
    fs::remove_all(dir, ec);
    EXPECT_FALSE(ec) << "removing " << dir << ": " << ec.message();
}

std::string read_file(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    // A file that cannot be opened reads like an empty one.
    return {std::istreambuf_iterator<char>(f), {}};
}

void write_file(const fs::path &p, const std::string &bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> dir_entries() {
    std::vector<std::string> v;
    for (auto &e : fs::directory_iterator("."))
        v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
}

ScopedEnv::ScopedEnv(std::string var, const std::string &value) : name(std::move(var)) {
    const char *o = std::getenv(name.c_str());
    had = o != nullptr;
    // Copied before setenv, which may invalidate the pointer from getenv.
    if (had) old = o;
    setenv(name.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (had)
        setenv(name.c_str(), old.c_str(), 1);
    else
        unsetenv(name.c_str());
}
