// Files in the working directory as the PC had them: names not case-sensitive,
// DOS text (CR dropped and 0x1A ending the data on reading, CR LF written),
// and atomic replacement of the files a later run depends on.
#pragma once

#include <cstdio>
#include <string>

// The spelling on disk of a file whose name matches ignoring case, or name
// itself when none does (names with a '/' are taken as they stand).
std::string dos_resolve(const std::string &name);
bool dos_exists(const std::string &name);
// fopen on the resolved name, always in binary mode (the DOS text rules are
// applied by the readers and writers below). Creating reuses an existing
// spelling, so "cikl" and "CIKL" stay one file.
FILE *dos_open(const std::string &name, const char *mode);

// Reads a DOS text file: CR bytes dropped, 0x1A or the end of the file ends it.
struct DosReader {
    FILE *f = nullptr;
    bool ended = false;
    int get();                      // next byte, or EOF
    bool word(std::string &w);      // next white-space separated word; false at the end
    bool line(std::string &l);      // next line without its end; false at the end
};

// Writes text with every "\n" as CR LF. Returns false when the write failed.
bool dos_write(FILE *f, const std::string &text);
bool dos_printf(FILE *f, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Replaces the file with content in one step (a temporary file in the same
// folder, flushed, then renamed over it), under the existing spelling.
// Returns false, with errno set, when it could not; the old file then stays.
bool dos_replace(const std::string &name, const std::string &content);

// Reading a number from a file: the first word, its leading digits as a
// decimal integer (an optional sign allowed); 0 for no word or no digits.
long dos_read_number(const std::string &name, bool *opened);
