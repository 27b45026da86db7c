// Scratch folders and whole-file helpers for tests that touch the disk. Each
// folder is fresh (mkdtemp under the system's temporary folder) and goes away
// with everything in it when its value does, so no test sees another's files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A fresh folder "<tmp>/<prefix>-XXXXXX", removed with its content when the
// value is destroyed (a failure to remove is ignored). The constructor throws
// std::runtime_error when no folder can be made.
struct ScratchDir {
    std::filesystem::path path;
    explicit ScratchDir(const std::string &prefix);
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    std::string str() const { return path.string(); }
};

// A fresh folder `dir` that is the working directory while the value lives.
// The destructor goes back to `old` and removes `dir`; either failing is a
// failure of the running test. The constructor throws like ScratchDir's.
struct ScratchCwd {
    std::filesystem::path old, dir;
    explicit ScratchCwd(const std::string &prefix);
    ~ScratchCwd();
    ScratchCwd(const ScratchCwd &) = delete;
    ScratchCwd &operator=(const ScratchCwd &) = delete;
};

// The whole content of a file, byte for byte; empty when it cannot be read.
std::string read_file(const std::filesystem::path &p);
// Replaces the file's content with bytes exactly (no line-end translation).
void write_file(const std::filesystem::path &p, const std::string &bytes);
// The names in the working directory, sorted.
std::vector<std::string> dir_entries();

// An environment variable set to value while the value lives; then as it was.
struct ScopedEnv {
    std::string name, old;
    bool had;
    ScopedEnv(std::string var, const std::string &value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;
};
