// The restart program without the screen: nclnk --restart in the folder of
// a preparation, the answers of "ПОДГОТОВКА ВВ" given as options.
#pragma once

#include <iosfwd>
#include <string>

// Writes "prodol" for answer (a part number, N<block> or L<line>) with the W
// value w, the approach (XYZ, XY, XZ, YZ or empty: none) and N2XY when zero,
// as the screen does; prints the part, line and position chosen on out and
// journals the restart. Returns 0, or 1 after printing the reason on err
// (nothing is written then).
int restart_batch(const std::string &answer, const std::string &w, const std::string &approach,
                  bool zero, std::ostream &out, std::ostream &err);
