// Command-line parsing, POSIX style: long options with their value as the
// next argument or after '='; numbers read independently of the locale.
#include "cli/cmdline.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "platform/address.h"
#include "settings/settings.h"

namespace {

// A whole decimal number (optional sign, digits, point, exponent).
bool to_number(std::string_view s, double *out) {
    // std::from_chars takes no plus sign, so one is removed here. A second one, as in "++5", is
    // refused on the next line.
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty() || s[0] == '+') return false;
    double v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // Reaching the end of the text is what rejects "12mm", where from_chars stops happily after
    // 12. The isfinite test is needed because from_chars also reads "inf" and "nan" as numbers. A
    // failure leaves *out as it was, so defaults survive.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// "2K, 4K, 8K, 16K, 32K, 64K": the part sizes' names with a Latin K.
std::string size_names() {
    // Goes by the configured largest index, so the list in the error message follows the settings.
    // Each name is cut at its first non-digit and given a Latin K, which drops the original letter
    // however many bytes it takes.
    std::string names;
    for (int i = 0; i <= conf_largest[SET_PART_SIZE]; i++) {
        std::string n = part_size_name(part_size(i));
        names += (i ? ", " : "") + n.substr(0, n.find_first_not_of("0123456789")) + "K";
    }
    return names;
}

// Tells whether text is a plain count: no sign, no spaces, and empty text does not pass. --journal
// uses it both to decide whether the next argument belongs to it and to check the count itself.
bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string quoted(std::string_view s) {
    std::string q(1, '\'');
    q.append(s);
    return q += '\'';
}

// The pause factor: beyond 1000 the longest pause would no longer be a
// meaningful wait, and far beyond it the arithmetic overflows.
constexpr double MAX_TIME_SCALE = 1000;

// Shared by --time-scale and NCLNK_TIME_SCALE, so both accept the same range, with 0 and 1000
// included. *out changes only on success.
bool to_time_scale(std::string_view s, double *out) {
    double v = 0;
    if (!to_number(s, &v) || v < 0 || v > MAX_TIME_SCALE) return false;
    *out = v;
    return true;
}

// Adds the program's name, so callers pass only the reason. The result keeps ok at its default of
// false, and its opts are defaults, not what was parsed so far.
CmdLineResult failed(std::string why) {
    CmdLineResult r;
    r.error = "nclnk: " + std::move(why);
    return r;
}

// A port's device written as a network address must be a whole one; a
// device path is left to the opening.
Status port_ok(std::string_view where, const std::string &device) {
    // Only the reason text of the parser's error is kept, with the option or variable in front, so
    // the message names the place the user has to correct.
    if (!net_is_address(device)) return {};
    Result<NetAddress> a = net_parse(device);
    if (a) return {};
    return error_of("parse", device, 0, std::string(where) + ": " + a.error().why());
}

} // namespace

// Works in three steps: one pass over argv that checks each value by itself, then the rules
// between options, then the environment for what was not given.
CmdLineResult parse_cmdline(int argc, const char *const *argv, const EnvLookup &getenv) {
    CmdLine o;
    // These record that an option was given, which the value cannot show: --com1 /dev/ttyS0 equals
    // the default but must still win over NCLNK_COM1.
    bool com1 = false, com2 = false, scale = false, w = false;
    for (int i = 1; i < argc; i++) {
        std::string_view arg = argv[i];
        std::string_view name = arg, inline_value;
        bool has_inline = false;
        // Only long options are split, and at the first '=', so --plot=a=b.nc gives the value
        // "a=b.nc". A short one such as -o=x.svg stays whole and ends as an unknown option.
        if (arg.substr(0, 2) == "--") {
            std::size_t eq = arg.find('=');
            if (eq != std::string_view::npos) {
                name = arg.substr(0, eq);
                inline_value = arg.substr(eq + 1);
                has_inline = true;
            }
        }
        if (name == "--help" || name == "-h" || name == "--version" || name == "-V" ||
            name == "--demo" || name == "--zero") {
            if (has_inline) return failed("option " + quoted(name) + " takes no value");
            if (name == "--demo" || name == "--zero") {
                (name == "--demo" ? o.demo : o.zero) = true;
                continue;
            }
            if (name == "--help" || name == "-h")
                o.help = true;
            else
                o.version = true;
            // Returns at once, so later arguments and the rules between options go unchecked:
            // "--help --bogus" succeeds, while "--bogus --help" fails at its first argument.
            CmdLineResult r;
            r.ok = true;
            r.opts = o;
            return r;
        }
        if (name == "--verbose") {
            if (has_inline) return failed("option " + quoted(name) + " takes no value");
            o.verbose = true;
            continue;
        }
        if (name == "--journal") {
            // The count is optional, so the next argument is taken only when it is all digits.
            // "--journal 5" uses up the 5; in "--journal --demo" the count stays 20 and --demo is
            // read as an option in its turn.
            std::string_view count = "20";
            if (has_inline)
                count = inline_value;
            else if (i + 1 < argc && all_digits(argv[i + 1]))
                count = argv[++i];
            int n = 0;
            auto [end, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
            // all_digits refuses signs and the empty value of "--journal=", ec catches a count too
            // large for int, and n < 1 refuses 0.
            if (!all_digits(count) || ec != std::errc() || end != count.data() + count.size() ||
                n < 1)
                return failed("--journal: " + quoted(count) + " is not a count of events >= 1");
            o.journal = n;
            continue;
        }
        // Every option that needs a value must be listed here and also get a branch below: the
        // last else stores whatever is left as the --prepare file.
        static constexpr std::string_view valued[] = {
            "--com1",      "--com2", "--time-scale", "--trace",   "--prepare", "--w",
            "--part-size", "--plot", "-o",           "--restart", "--approach"};
        bool known = false;
        for (std::string_view v : valued)
            known = known || v == name;
        if (!known) {
            // A lone "-" is reported as a stray argument, not as an option.
            if (arg.size() > 1 && arg[0] == '-') return failed("unknown option " + quoted(name));
            return failed("unexpected argument " + quoted(arg));
        }
        std::string_view value;
        if (has_inline) {
            value = inline_value;
        } else {
            // The next argument is taken whatever it starts with, which is what lets "--w -12.5"
            // pass a negative coordinate.
            if (i + 1 >= argc) return failed("option " + quoted(name) + " needs a value");
            value = argv[++i];
        }
        if (name == "--time-scale") {
            if (!to_time_scale(value, &o.time_scale))
                return failed("--time-scale: " + quoted(value) + " is not a number from 0 to 1000");
            scale = true;
            continue;
        }
        if (name == "--w") {
            if (!to_number(value, &o.w_value))
                return failed("--w: " + quoted(value) + " is not a number");
            // Both forms are kept: the text as typed here, the converted number in w_value.
            o.w = value;
            w = true;
            continue;
        }
        if (name == "--part-size") {
            o.part_size = part_size_named(value);
            if (o.part_size < 0)
                return failed("--part-size: " + quoted(value) + " is none of " + size_names());
            continue;
        }
        if (name == "--approach") {
            if (value != "XYZ" && value != "XY" && value != "XZ" && value != "YZ")
                return failed("--approach: " + quoted(value) + " is none of XYZ, XY, XZ, YZ");
            o.approach = value;
            continue;
        }
        // The options below store their text unchecked. An empty one has to stop here, because the
        // rules after the loop read an empty prepare, plot or restart as "not given", and
        // "--plot=" would pass for no --plot at all.
        if (value.empty()) return failed(std::string(name) + ": empty value");
        if (name == "--com1")
            o.com1 = value, com1 = true;
        else if (name == "--com2")
            o.com2 = value, com2 = true;
        else if (name == "--trace")
            o.trace = value;
        else if (name == "--plot")
            o.plot = value;
        else if (name == "-o")
            o.plot_out = value;
        else if (name == "--restart")
            o.restart = value;
        else
            o.prepare = value;
    }
    // The rules between options wait until the whole line is read, so options may come in any
    // order. The first broken rule gives the message, so the order of these tests decides which
    // one the user sees.
    bool restart = !o.restart.empty();
    if (restart && (!o.prepare.empty() || !o.plot.empty() || o.journal > 0))
        return failed("--restart goes apart from --prepare, --plot and --journal");
    if (restart && !w) return failed("--restart needs --w VALUE");
    if (restart && o.part_size >= 0) return failed("--part-size is for --prepare or --plot only");
    // When both are present without --restart, the message names --zero.
    if (!restart && (!o.approach.empty() || o.zero))
        return failed(std::string(o.zero ? "--zero" : "--approach") + " is for --restart only");
    // Restart counts as a batch run because it needs --w. Its clash with --part-size has already
    // been refused above, so the --part-size test below need not mention it.
    bool batch = !o.prepare.empty() || !o.plot.empty() || restart;
    if (!batch && w) return failed("--w is for --prepare, --plot or --restart only");
    if (!batch && o.part_size >= 0) return failed("--part-size is for --prepare or --plot only");
    if (!o.prepare.empty() && !o.plot.empty()) return failed("--prepare and --plot go apart");
    if (o.plot.empty() && !o.plot_out.empty()) return failed("-o is for --plot only");
    // Only --prepare and --restart insist on --w; --plot goes on with w_value at its default of 0.
    if (!o.prepare.empty() && !w) return failed("--prepare needs --w VALUE");
    if (o.verbose && o.prepare.empty()) return failed("--verbose is for --prepare only");
    if (!o.prepare.empty() && o.journal > 0) return failed("--journal and --prepare are two runs");

    // The lookup may be an empty std::function, and calling one throws, so it is tested first. A
    // variable set to "" comes back as null, the same as an unset one.
    auto env = [&](const char *var) -> const char * {
        const char *v = getenv ? getenv(var) : nullptr;
        return v && *v ? v : nullptr;
    };
    if (!com1)
        if (const char *v = env("NCLNK_COM1")) o.com1 = v;
    if (!com2)
        if (const char *v = env("NCLNK_COM2")) o.com2 = v;
    // Checks the devices finally chosen, after options and environment are merged. A malformed
    // network address taken from NCLNK_COM2 is therefore reported under that name, and COM1 is
    // reported first if both are bad.
    for (Status st : {port_ok(com1 ? "--com1" : "NCLNK_COM1", o.com1),
                      port_ok(com2 ? "--com2" : "NCLNK_COM2", o.com2)})
        if (!st) return failed(st.error().why());
    // The variable is not even read when --time-scale was given, so a bad value in it cannot stop
    // such a run.
    if (!scale)
        if (const char *v = env("NCLNK_TIME_SCALE"))
            if (!to_time_scale(v, &o.time_scale))
                return failed("NCLNK_TIME_SCALE: " + quoted(v) + " is not a number from 0 to 1000");
    CmdLineResult r;
    r.ok = true;
    r.opts = o;
    return r;
}

// The synopsis is written by hand, so a new option has to be added here, in cmdline_help() and in
// the parser.
std::string cmdline_usage() {
    return "usage: nclnk [--com1 PATH] [--com2 PATH] [--time-scale F] [--trace FILE] [--demo]\n"
           "       nclnk --prepare FILE --w VALUE [--part-size SIZE] [--verbose]\n"
           "       nclnk --journal [N]\n"
           "       nclnk --plot FILE [--w VALUE] [--part-size SIZE] [-o OUT.svg]\n"
           "       nclnk --restart PART|N<block>|L<line> --w VALUE [--approach XYZ|XY|XZ|YZ] "
           "[--zero]\n"
           "       nclnk --help | --version\n";
}

// The text repeats values set elsewhere: the limit of 1000 from MAX_TIME_SCALE, the journal's
// default of 20 and the part sizes. Change them together.
std::string cmdline_help() {
    return "usage: nclnk [OPTION]...\n"
           "Links this computer with a CNC controller over one serial line: a full-screen\n"
           "program that lists, copies, sends, deletes, renames and creates files on the\n"
           "controller and loads long part programs in parts. Settings: nclnk.cnf in the\n"
           "working directory; every transfer is recorded in nclnk-journal.csv there.\n"
           "\n"
           "  --com1 PATH        device of COM1 (default /dev/ttyS0), or a network port:\n"
           "                     tcp://HOST:PORT (raw) or rfc2217://HOST:PORT\n"
           "  --com2 PATH        device of COM2 (default /dev/ttyS1), the same forms\n"
           "  --time-scale F     multiply every fixed pause and each byte's time on the\n"
           "                     line by F, 0 to 1000 (0: none; default 1)\n"
           "  --trace FILE       append every byte sent and received to FILE\n"
           "  --demo             run against the controller emulator on a pseudo-terminal\n"
           "  --prepare FILE     cut the part program FILE into parts, without the screen\n"
           "  --w VALUE          the W coordinate for --prepare or --plot (0 for --plot)\n"
           "  --part-size SIZE   2K, 4K, 8K, 16K, 32K or 64K for --prepare or --plot\n"
           "                     (else nclnk.cnf)\n"
           "  --verbose          --prepare prints the cut coordinates too, not only the\n"
           "                     line of what it wrote\n"
           "  --plot FILE        draw FILE cut into parts as an SVG picture, writing no part\n"
           "  -o OUT.svg         the picture of --plot (default FILE with .svg)\n"
           "  --restart WHERE    write the restart program prodol in a prepared folder,\n"
           "                     without the screen: a part number, N and a block\n"
           "                     number, or L and a line of the program\n"
           "  --approach AXES    the approach of --restart: XYZ, XY, XZ or YZ (default none)\n"
           "  --zero             --restart works from the machine's zero (adds N2XY)\n"
           "  --journal [N]      print the last N events (default 20) of the journal\n"
           "                     nclnk-journal.csv and exit\n"
           "  -h, --help         show this help and exit\n"
           "  -V, --version      show the version and exit\n"
           "\n"
           "Environment:\n"
           "  NCLNK_COM1         device of COM1 when --com1 is not given\n"
           "  NCLNK_COM2         device of COM2 when --com2 is not given\n"
           "  NCLNK_TIME_SCALE   pause factor when --time-scale is not given\n"
           "  TERM               terminal type; the screen needs 80x25 cells or more\n"
           "\n"
           "Exit status: 0 after ESC in the menu bar, 1 after its exit item or when the\n"
           "program cannot start, 2 for a bad command line; with --prepare 0 when the\n"
           "program is cut, 1 when it is not; with --plot 0 when the picture is written,\n"
           "1 when it is not; with --restart 0 when prodol is written, 1 when it is not.\n"
           "A preparation also draws its parts into parts.svg.\n";
}

std::string cmdline_version() {
    // NCLNK_VERSION has to be a string literal, since it is joined with its neighbours at compile
    // time.
    return "nclnk " NCLNK_VERSION "\n";
}
