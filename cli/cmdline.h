// The command line: options, then the environment, then the built-in
// defaults, into one plain record. Parsing is a pure function of argv and an
// environment lookup, so main can report a bad command line on standard
// error and exit 2 before the screen is touched.
#pragma once

#include <functional>
#include <string>

struct CmdLine {
    std::string com1 = "/dev/ttyS0"; // --com1, else NCLNK_COM1, else this
    std::string com2 = "/dev/ttyS1"; // --com2, else NCLNK_COM2, else this
    double time_scale = 1.0;         // --time-scale, else NCLNK_TIME_SCALE; 0..1000
    std::string trace;               // --trace FILE; empty: no trace
    bool demo = false;
    bool help = false;    // --help or -h: print cmdline_help() and exit 0
    bool version = false; // --version or -V: print cmdline_version() and exit 0
    int journal = -1;     // --journal [N]: print the last N events (20) and exit; -1: not given
    // Batch preparation: --prepare FILE --w VALUE [--part-size SIZE].
    std::string prepare;  // input file; empty: none
    std::string w;        // the W value as given (a decimal number)
    double w_value = 0;   // w converted
    int part_size = -1;   // index 0..5 for 2K..64K; -1: not given (the configured one)
    bool verbose = false; // --verbose: --prepare prints the cut coordinates too
    // The restart program: --restart PART|N<block>|L<line> --w VALUE
    // [--approach XYZ|XY|XZ|YZ] [--zero].
    std::string restart;  // the answer; empty: none
    std::string approach; // empty: no approach lines
    bool zero = false;    // N2XY: work from the machine's zero
    // The picture: --plot FILE [--w VALUE] [--part-size SIZE] [-o OUT.svg].
    std::string plot;     // input file; empty: none
    std::string plot_out; // -o; empty: FILE with ".svg"
};

struct CmdLineResult {
    bool ok = false;
    CmdLine opts;      // meaningful when ok
    std::string error; // when !ok: one line, "nclnk: ...", without the newline
};

// Looks up an environment variable; null when unset.
using EnvLookup = std::function<const char *(const char *)>;

// Parses argv[1..argc-1]. Options take their value as the next argument or
// after '=' (--com1=/dev/ttyUSB0). --help and --version end the parsing where
// they stand. Empty environment variables count as unset. Returns ok with the
// options, or the first error (unknown option, missing or bad value, a
// stray argument, --w or --part-size without --prepare or --plot, --verbose
// without --prepare, --prepare without --w, --prepare with --plot, -o
// without --plot, --restart without --w or with another batch run,
// --approach or --zero without --restart, a bad NCLNK_TIME_SCALE).
CmdLineResult parse_cmdline(int argc, const char *const *argv, const EnvLookup &getenv);

// The one-line synopsis for standard error after an error, with its newline.
std::string cmdline_usage();
// The --help text: every option and environment variable, one line each.
std::string cmdline_help();
// The --version text: "nclnk " and the version, with its newline.
std::string cmdline_version();
