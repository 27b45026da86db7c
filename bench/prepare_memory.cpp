// Peak memory of the preparation: programs of 10 MB and 100 MB (and 1 GB
// with --gb, which takes a while) are generated into temporary folders and
// each is prepared at every part size in a child process, whose peak
// resident size is reported. The goal is under 16 MB for every one: the
// input is streamed, never held whole, and nothing is kept per part.
//
//   bench_prepare_memory [--gb]              generate, prepare and report
//   bench_prepare_memory FILE W INDEX [engine]
//                                            prepare FILE in the working folder
//                                            like nclnk --prepare (INDEX 0..5);
//                                            engine: the cut alone, without
//                                            the picture of the parts; then
//                                            report the peak on stderr
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "prepare/prep_cut.h"
#include "prepare/prepare.h"
#include "settings/settings.h"

namespace {

// A part program of about mb megabytes: linear moves with now and then a
// rapid move, an arc and a comment-like block, one block per line.
bool generate(const std::string &path, long mb) {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return false;
    long target = mb * 1000 * 1000, written = 0;
    written += fprintf(f, "%%\r\nN1G90G17\r\nN2G0X0Y0Z5\r\n");
    for (long n = 3; written < target; n++) {
        double x = (n % 1000) * 0.125, y = (n % 777) * -0.25, z = (n % 50) * 0.01;
        int r;
        switch (n % 100) {
        case 0: r = fprintf(f, "N%ldG0X%.3fY%.3fZ5\r\n", n, x, y); break;
        case 1: r = fprintf(f, "N%ldG1Z%.3fF150\r\n", n, -z); break;
        case 2: r = fprintf(f, "N%ldG2X%.3fY%.3fI1.5J-2F300\r\n", n, x, y); break;
        case 3: r = fprintf(f, "N%ldM08 S1200 T1\r\n", n); break;
        default:
            r = fprintf(f, "N%ldG1X%.3fY%.3fZ%.3fA%.1fF%d\r\n", n, x, y, z, (n % 360) * 1.0,
                        200 + static_cast<int>(n % 7) * 50);
        }
        if (r < 0) {
            fclose(f);
            return false;
        }
        written += r;
    }
    written += fprintf(f, "M30\r\n%%\r\n");
    return fclose(f) == 0;
}

long peak_kb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss; // kilobytes on Linux
}

// Takes the listing and drops it: it is not what is measured.
struct Discard : std::streambuf {
    int overflow(int c) override { return c == EOF ? 0 : c; }
    std::streamsize xsputn(const char *, std::streamsize n) override { return n; }
};

int prepare_here(const std::string &file, const std::string &w, int index) {
    Discard sink;
    std::ostream null(&sink);
    return prepare_batch(file, w, index, null, std::cerr);
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 4) {
        int index = atoi(argv[3]);
        std::string mode = argc >= 5 ? argv[4] : "";
        int status =
            mode == "engine"
                ? (prepare_program(argv[1], argv[2], part_size(index)).fail == PrepFail::none ? 0
                                                                                              : 1)
                : prepare_here(argv[1], argv[2], index);
        std::cerr << "peak resident size: " << peak_kb() << " kB\n";
        return status;
    }
    bool gb = argc >= 2 && std::string(argv[1]) == "--gb";
    bool ok = true;
    std::vector<long> sizes = {10L, 100L};
    if (gb) sizes.push_back(1000L);
    for (long mb : sizes) {
        char tmpl[] = "/tmp/nclnk-bench-XXXXXX";
        if (!mkdtemp(tmpl)) return 1;
        std::string dir = tmpl;
        std::string input = dir + "/prog.nc";
        if (!generate(input, mb)) {
            std::cerr << "cannot write " << input << "\n";
            return 1;
        }
        for (int index = 0; index < 6; index++) {
            fflush(stdout);
            pid_t pid = fork();
            if (pid == 0) {
                if (chdir(dir.c_str()) != 0) _exit(2);
                _exit(prepare_here("prog.nc", "10", index));
            }
            int status = 0;
            rusage u{};
            wait4(pid, &status, 0, &u);
            bool fine = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            double peak_mb = u.ru_maxrss / 1024.0;
            printf("%4ld MB program, part size %5d: %s, peak resident size %.1f MB (goal < 16 MB): "
                   "%s\n",
                   mb, part_size(index), fine ? "prepared" : "FAILED", peak_mb,
                   fine && peak_mb < 16 ? "met" : "NOT MET");
            ok = ok && fine && peak_mb < 16;
            // The next part size starts from an empty folder but for the input.
            std::string rm =
                "cd '" + dir + "' && find . -maxdepth 1 -type f ! -name prog.nc -delete";
            if (system(rm.c_str()) != 0) std::cerr << "cannot clear " << dir << "\n";
        }
        std::string rm = "rm -rf '" + dir + "'";
        if (system(rm.c_str()) != 0) std::cerr << "cannot remove " << dir << "\n";
    }
    if (!gb) printf("(1 GB: bench_prepare_memory --gb)\n");
    return ok ? 0 : 1;
}
