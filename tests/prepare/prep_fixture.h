// A fresh working folder per test and small helpers for the preparation
// tests: lists of words and the DOS text file they make.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/block_model.h"
#include "support/scratch.h"

namespace prep_test {

namespace fs = std::filesystem;

using Words = std::vector<std::string>;

inline Words operator+(Words a, const Words &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The blocks of a program text, plainly by the rule (support/block_model.h).
inline Words model_blocks(const std::string &text) {
    return block_model(text);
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
    ScratchCwd cwd{"nclnk-prep"};
};

// A new folder `name` below the working directory, made the working directory
// while the value lives, so each case of a table starts from an empty folder.
// The destructor goes back to the folder before; failing to is a test failure.
struct CaseDir {
    fs::path here;
    explicit CaseDir(const std::string &name) : here(fs::current_path()) {
        fs::create_directory(here / name);
        fs::current_path(here / name);
    }
    ~CaseDir() {
        std::error_code ec;
        fs::current_path(here, ec);
        EXPECT_FALSE(ec) << "back to " << here << ": " << ec.message();
    }
    CaseDir(const CaseDir &) = delete;
    CaseDir &operator=(const CaseDir &) = delete;
};

} // namespace prep_test
