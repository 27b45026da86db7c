// What every fuzz target shares: a broken invariant aborts with its reason
// (libFuzzer then keeps the input), and a working folder of the process's own
// in which the code under test may create files, emptied between runs.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "invariant broken: %s (%s:%d)\n", #cond, __FILE__, __LINE__);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace fuzzsupport {

inline std::filesystem::path &workdir_path() {
    static std::filesystem::path p;
    return p;
}

inline void remove_workdir() {
    std::error_code ec;
    if (!workdir_path().empty()) {
        std::filesystem::current_path("/", ec);
        std::filesystem::remove_all(workdir_path(), ec);
    }
}

// The targets change the working directory before libFuzzer reads its
// arguments: corpus folders and files, and the paths of the flags that name
// files, are made absolute here, and crash inputs go to the directory the
// program was started in unless -artifact_prefix says otherwise. (-fork and
// -jobs start the program again by the name it was given, which libFuzzer
// does not let us change: start it by an absolute path for those.)
inline void absolute_args(int *argc, char ***argv) {
    static std::vector<std::string> args;
    static std::vector<char *> ptrs;
    const std::string cwd = std::filesystem::current_path().string() + "/";
    auto abs = [&](const std::string &p) { return !p.empty() && p[0] == '/' ? p : cwd + p; };
    static const char *const path_flags[] = {
        "-artifact_prefix=", "-exact_artifact_path=", "-dict=", "-merge_control_file="};
    bool prefix = false;
    args.assign(*argv, *argv + *argc);
    for (std::size_t i = 1; i < args.size(); i++) {
        std::string &a = args[i];
        if (a.empty()) continue;
        if (a[0] != '-') {
            a = abs(a);
            continue;
        }
        for (const char *f : path_flags) {
            std::size_t n = std::strlen(f);
            if (a.compare(0, n, f) != 0) continue;
            if (std::strcmp(f, "-artifact_prefix=") == 0) prefix = true;
            a = f + abs(a.substr(n));
        }
    }
    if (!prefix) args.push_back("-artifact_prefix=" + cwd);
    ptrs.clear();
    for (std::string &a : args)
        ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    *argc = static_cast<int>(args.size());
    *argv = ptrs.data();
}

// Creates a fresh folder under TMPDIR (or /tmp), makes it the working
// directory and removes it at exit. Returns its path; later calls return it.
inline const std::filesystem::path &enter_workdir(const char *what) {
    if (workdir_path().empty()) {
        const char *tmp = std::getenv("TMPDIR");
        std::string tmpl =
            std::string(tmp && *tmp ? tmp : "/tmp") + "/nclnk-fuzz-" + what + "-XXXXXX";
        if (!mkdtemp(tmpl.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        workdir_path() = tmpl;
        std::filesystem::current_path(workdir_path());
        std::atexit(remove_workdir);
    }
    return workdir_path();
}

// Removes every entry of the working folder, so the next run starts as the
// first did.
inline void clear_workdir() {
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(workdir_path(), ec))
        std::filesystem::remove_all(e.path(), ec);
}

} // namespace fuzzsupport
