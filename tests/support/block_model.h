// The blocks of a part program, plainly by the rule, as the tests and the
// fuzz target check the preparation against: CR dropped, 0x1A ends the text,
// each line one block of its words (split at space, tab, VT, FF) joined, but
// a line whose every word is N, a digit and more gives each word as a block.
// And the text as the preparation takes it in (text_model): a CR alone ends
// a line as LF and CR LF do, and a control byte other than TAB, LF, VT, FF,
// CR and 0x1A ends the text there, as a refusal.
// Header only, so that the fuzz target takes it without the test library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The blocks of text; with long_line, also the line (from 1) of the first
// block longer than limit, 0 for none. A model, not the code under test: the
// fuzz target takes no coverage feedback from it.
#if defined(__clang__)
__attribute__((no_sanitize("coverage")))
#endif
inline std::vector<std::string>
block_model(std::string_view text, uint64_t *long_line = nullptr, std::size_t limit = 0) {
    std::vector<std::string> out;
    if (long_line) *long_line = 0;
    text = text.substr(0, text.find('\x1A'));
    uint64_t line = 1;
    for (std::size_t i = 0; i < text.size(); line++) {
        std::size_t e = text.find('\n', i);
        if (e == std::string_view::npos) e = text.size();
        std::vector<std::string> words;
        std::string cur;
        for (std::size_t k = i; k < e; k++) {
            char c = text[k];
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
        std::string all;
        for (const std::string &w : words) {
            numbered = numbered && w.size() >= 2 && w[0] == 'N' && w[1] >= '0' && w[1] <= '9';
            all += w;
        }
        std::vector<std::string> got;
        if (numbered)
            got = words; // none for a blank line
        else
            got.push_back(all);
        for (const std::string &b : got)
            if (long_line && b.size() > limit && !*long_line) *long_line = line;
        out.insert(out.end(), got.begin(), got.end());
        i = e + 1;
    }
    return out;
}

// The text as the block reader gets it: cut at 0x1A and at the first byte no
// text holds (its line from 1 and its value into *bad_line, *bad_byte; 0:
// none), each CR LF and each CR alone made LF.
#if defined(__clang__)
__attribute__((no_sanitize("coverage")))
#endif
inline std::string
text_model(std::string_view text, uint64_t *bad_line, unsigned char *bad_byte) {
    *bad_line = 0;
    *bad_byte = 0;
    text = text.substr(0, text.find('\x1A'));
    std::string out;
    uint64_t line = 1;
    for (std::size_t i = 0; i < text.size(); i++) {
        auto c = static_cast<unsigned char>(text[i]);
        bool allowed =
            c >= 0x20 ? c != 0x7F : c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
        if (!allowed) {
            *bad_line = line;
            *bad_byte = c;
            break;
        }
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue; // the LF ends it
        if (c == '\r' || c == '\n') {
            out += '\n';
            line++;
            continue;
        }
        out += static_cast<char>(c);
    }
    return out;
}
