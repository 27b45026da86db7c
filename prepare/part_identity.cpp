/*
 * Turns texts into lists of blocks and compares those lists, so that a text read back from the
 * controller can be matched with the prepared parts. The comparisons rest on one reader that opens
 * a file and cleans its lines, and a file that cannot be read counts as no match. Identification
 * tries the numbered parts in turn and settles ties with the two numbers it is given.
 */
#include "prepare/part_identity.h"

#include <cstdio>

#include "platform/files.h"

namespace {

// A line as a block: what the exchange keeps of it, without the blanks around.
std::string block_of(const std::string &line) {
    std::string b;
    for (unsigned char c : line) {
        int u = c & 0x7F;
        // The high bit is already gone here, so 0x8D counts as CR and is dropped too.
        if (u == 0 || u == '\r' || u == '\n' || u == 0x12 || u == 0x14 || u == '%') continue;
        b += static_cast<char>(u);
    }
    size_t first = b.find_first_not_of(" \t\v\f");
    if (first == std::string::npos) return {};
    size_t last = b.find_last_not_of(" \t\v\f");
    return b.substr(first, last - first + 1);
}

} // namespace

bool part_blocks(const std::string &file, std::vector<std::string> *blocks) {
    if (file.find('/') != std::string::npos) return false;
    Result<FILE *> opened = dos_open(file, "rb");
    if (!opened) return false;
    FILE *f = *opened;
    DosReader in(f, file);
    std::vector<std::string> got;
    std::string line;
    while (in.line(line)) {
        std::string b = block_of(line);
        if (!b.empty()) got.push_back(std::move(b));
    }
    std::fclose(f);
    // The result is handed over only after a whole reading, so a failure midway leaves the
    // caller's blocks as they were.
    if (in.failed()) return false;
    *blocks = std::move(got);
    return true;
}

bool part_content_matches(const std::string &received, const std::string &expected) {
    std::vector<std::string> got, want;
    return part_blocks(received, &got) && part_blocks(expected, &want) && got == want;
}

bool part_content_begins(const std::vector<std::string> &got, const std::string &expected) {
    std::vector<std::string> want;
    if (!part_blocks(expected, &want) || got.size() > want.size()) return false;
    for (size_t i = 0; i < got.size(); i++) {
        bool last = i + 1 == got.size();
        // The last block got may be a mere beginning: "X10" passes against "X100", but in an
        // earlier place it would fail.
        if (last ? want[i].compare(0, got[i].size(), got[i]) != 0 : got[i] != want[i]) return false;
    }
    return true;
}

int part_identify(const std::vector<std::string> &got, int count, int controller_ciklf,
                  int pc_ciklf, const std::function<std::string(int)> &expected) {
    std::vector<int> hits;
    std::vector<std::string> want;
    for (int k = 1; k <= count; k++)
        if (part_blocks(expected(k), &want) && want == got) hits.push_back(k);
    if (hits.empty()) return 0;
    if (hits.size() == 1) return hits[0];
    // The outer loop runs over the two numbers, so the controller's wins when both are among the
    // hits.
    for (int n : {controller_ciklf, pc_ciklf})
        for (int k : hits)
            if (k == n) return k;
    return -1;
}
