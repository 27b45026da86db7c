// nclnk: the command line, the machine it runs on, then the program itself.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "app/cmdline.h"
#include "app/demo.h"
#include "app/plot.h"
#include "app/prepare.h"
#include "app/shell.h"
#include "platform/env.h"
#include "platform/terminal.h"
#include "platform/uart.h"

namespace {

// Runs when a signal ends the program, after the terminal is restored: the
// ports get their settings back and a demo controller does not outlive us.
// The configuration file is left as it is; it is only replaced whole.
void on_signal(int) {
    uart_close_all();
    uart_trace_close();
    demo_stop();
}

} // namespace

int main(int argc, char **argv) {
    CmdLineResult parsed = parse_cmdline(argc, argv, [](const char *n) { return getenv(n); });
    if (!parsed.ok) {
        std::cerr << parsed.error << "\n" << cmdline_usage();
        return 2;
    }
    const CmdLine &o = parsed.opts;
    if (o.help) {
        std::cout << cmdline_help();
        return 0;
    }
    if (o.version) {
        std::cout << cmdline_version();
        return 0;
    }
    // A file-size limit must show as a failed write that is reported, not
    // end the program.
    signal(SIGXFSZ, SIG_IGN);
    if (!o.prepare.empty()) return prepare_batch(o.prepare, o.w, o.part_size, std::cout, std::cerr);
    if (!o.plot.empty()) return plot_batch(o.plot, o.plot_out, o.part_size, std::cout, std::cerr);

    uart_set_path(0, o.com1);
    uart_set_path(1, o.com2);
    if (!o.trace.empty()) {
        std::string why = uart_trace_open(o.trace);
        if (!why.empty()) {
            std::cerr << "nclnk: cannot open the trace " << why << "\n";
            return 1;
        }
    }
    if (o.demo) {
        std::string path, why;
        if (!demo_start(&path, &why)) {
            std::cerr << "nclnk: cannot start the demo controller: " << why << "\n";
            return 1;
        }
        uart_set_path(0, path);
        uart_set_path(1, path);
    }

    std::string why;
    if (!terminal_start(&why)) {
        demo_stop();
        std::cerr << "nclnk: " << why << "\n";
        return 1;
    }
    terminal_on_signal(on_signal);
    terminal_set_time_scale(o.time_scale);
    env_install(terminal_env());

    int status = run_program();

    terminal_stop();
    uart_close_all();
    uart_trace_close();
    demo_stop();
    if (!conf_error().empty()) std::cerr << "nclnk: " << conf_error() << "\n";
    return status;
}
