// A fresh working folder per test and small helpers for the preparation
// tests: lists of words and the DOS text file they make.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace prep_test {

namespace fs = std::filesystem;

using Words = std::vector<std::string>;

inline Words operator+(Words a, const Words &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The blocks of a program text, plainly by the rule: CR dropped, 0x1A ends
// the text, each line one block of its words (split at space, tab, VT, FF)
// joined, but a line whose every word is N and a digit and more gives each
// word as a block.
inline Words model_blocks(const std::string &text) {
    Words out;
    std::string t = text.substr(0, text.find('\x1A'));
    std::size_t i = 0;
    while (i < t.size()) {
        std::size_t e = t.find('\n', i);
        if (e == std::string::npos) e = t.size();
        Words words;
        std::string cur;
        for (std::size_t k = i; k < e; k++) {
            char c = t[k];
            if (c == '\r') continue;
            if (c == ' ' || c == '\t' || c == '\v' || c == '\f') {
                if (!cur.empty()) words.push_back(cur);
                cur.clear();
            } else {
                cur += c;
            }
        }
        if (!cur.empty()) words.push_back(cur);
        bool numbered = true;
        for (const std::string &w : words)
            numbered = numbered && w.size() >= 2 && w[0] == 'N' && w[1] >= '0' && w[1] <= '9';
        if (numbered) {
            out.insert(out.end(), words.begin(), words.end());
        } else {
            std::string block;
            for (const std::string &w : words)
                block += w;
            out.push_back(block);
        }
        i = e + 1;
    }
    return out;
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
