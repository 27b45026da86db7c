// The restart points of a preparation, read back from "nacht": for each part
// after the first, where it begins (X Y Z A B) and the feed in force, one
// line each, in the order of the parts.
#pragma once

#include <cstdio>
#include <string>

#include "platform/files.h"

struct RestartPoint {
    int part = 0;
    double pos[5] = {0, 0, 0, 0, 0}; // X Y Z A B
    std::string feed;                // the F text as written
};

// "X15.5 Y-2 Z5 F300": the point as the picture's legend shows it (A and B
// when not 0, the feed when there is one).
std::string restart_point_text(const RestartPoint &p);

// Reads the points one by one, in constant memory whatever the count.
class NachtReader {
  public:
    explicit NachtReader(const std::string &name = "nacht");
    ~NachtReader();
    NachtReader(const NachtReader &) = delete;
    NachtReader &operator=(const NachtReader &) = delete;
    bool opened() const { return in_.f != nullptr; }
    // The next line's point; false at the end (or when the file is none).
    bool next(RestartPoint &p);
    // The point of part k, reading on from where the last call stopped (parts
    // asked for in rising order); false when nacht has none for it.
    bool point(int k, RestartPoint &p);

  private:
    DosReader in_;
    RestartPoint ahead_;
    bool have_ = false;
};
