// The batch form of the preparation, nclnk --prepare (see prepare.h).
#include "prepare/prepare.h"

#include <cstdio>
#include <cstring>
#include <ostream>

#include "prepare/plot.h"
#include "prepare/restart_block.h"

namespace {

std::string reason(const Error &e) {
    std::string why = e.why();
    return why.empty() ? "unknown error" : why;
}

} // namespace

int prepare_batch(const std::string &file, const std::string &w, int part_size_index,
                  std::ostream &out, std::ostream &err, InputDigest *digest, bool verbose) {
    int32_t size = batch_part_size(part_size_index, err);
    if (size == 0) return 1;
    PlotRecord plot;
    // The cut coordinates are for whoever asked for them; a script gets the one line.
    ListingSink sink{nullptr, [&out, verbose](const std::string &l) {
                         if (verbose) out << l;
                     }};
    sink.joined = [&out, verbose](uint64_t line) {
        if (verbose)
            out << "lines with spaces joined into one block each, the first: line " << line << "\n";
    };
    sink.ends = [&out](const LineEnds &e) {
        out << "line ends: " << line_ends_text(e, " and ") << "\n";
    };
    restart_done(); // a restart program for the parts about to be replaced is void
    PrepResult r = prepare_program(file, w, size, sink, &plot);
    if (digest) *digest = r.digest;
    switch (r.fail) {
    case PrepFail::none: {
        // The picture is a help, not an output the loading needs: its
        // failure is told but does not fail the preparation.
        Status drawn = plot_prepared(plot, file, size, w);
        if (!drawn) err << "nclnk: " << plot_failure_text(drawn.error()) << "\n";
        out << "parts: " << r.parts << " (F1"
            << (r.parts > 1 ? " to F" + std::to_string(r.parts) : "") << ", nacht, cikl, ciklf"
            << (drawn ? ", parts.svg" : "") << ")\n";
        out.flush();
        if (!out) {
            err << "nclnk: cannot write the listing to standard output\n";
            return 1;
        }
        // Without the record a restart can only be for a whole part.
        if (Status st = record_prepared(file); !st)
            err << "nclnk: cannot write " << st.error().object << ": " << reason(st.error())
                << "\n";
        return 0;
    }
    case PrepFail::input: err << "nclnk: cannot open " << file << ": " << reason(r.error); break;
    case PrepFail::f1:
    case PrepFail::nacht:
    case PrepFail::part:
        if (r.clash)
            err << "nclnk: " << r.error.object
                << " is the input file itself; it is not overwritten";
        else
            err << "nclnk: cannot create " << r.error.object << ": " << reason(r.error);
        break;
    case PrepFail::not_file: err << "nclnk: " << file << " is not a regular file"; break;
    case PrepFail::cikl:
    case PrepFail::ciklf:
        if (r.clash) {
            err << "nclnk: " << r.error.object
                << " is the input file itself; it is not overwritten";
            break;
        }
        [[fallthrough]];
    case PrepFail::write:
        err << "nclnk: cannot write " << r.error.object << ": " << reason(r.error);
        break;
    case PrepFail::read: err << "nclnk: cannot read " << file << ": " << reason(r.error); break;
    case PrepFail::too_long:
        err << "nclnk: " << file << ": line " << r.line << ": a block longer than " << block_limit
            << " characters; no part is written";
        break;
    case PrepFail::binary: {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", r.byte);
        err << "nclnk: " << file << ": line " << r.line << ": byte " << hex
            << ", which no program text holds; no part is written";
        break;
    }
    }
    err << "\n";
    return 1;
}
