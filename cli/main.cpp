// nclnk: the command line, the machine it runs on, then the program itself.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "cli/cmdline.h"
#include "cli/demo.h"
#include "cli/restart_batch.h"
#include "journal/journal.h"
#include "platform/env.h"
#include "platform/terminal.h"
#include "port/uart.h"
#include "prepare/plot.h"
#include "prepare/prepare.h"
#include "shell/shell.h"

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
    if (o.journal > 0) return journal_print(o.journal, std::cout, std::cerr);
    // A file-size limit must show as a failed write that is reported, not
    // end the program.
    signal(SIGXFSZ, SIG_IGN);
    if (!o.prepare.empty())
        return journal_batch_preparation(o.prepare, o.w, [&](std::ostream &err, InputDigest *d) {
            return prepare_batch(o.prepare, o.w, o.part_size, std::cout, err, d, o.verbose);
        });
    if (!o.restart.empty())
        return restart_batch(o.restart, o.w, o.approach, o.zero, std::cout, std::cerr);
    if (!o.plot.empty())
        return plot_batch(o.plot, o.plot_out, o.w, o.part_size, std::cout, std::cerr);

    uart_set_path(0, o.com1);
    uart_set_path(1, o.com2);
    if (!o.trace.empty()) {
        if (Status st = uart_trace_open(o.trace); !st) {
            std::cerr << "nclnk: " << st.error().text() << "\n";
            return 1;
        }
    }
    if (o.demo) {
        Result<std::string> path = demo_start();
        if (!path) {
            std::cerr << "nclnk: cannot start the demo controller: " << path.error().text() << "\n";
            return 1;
        }
        uart_set_path(0, *path);
        uart_set_path(1, *path);
        set_start_note(demo_note());
    }

    if (Status st = terminal_start(); !st) {
        demo_stop();
        std::cerr << "nclnk: " << st.error().text() << "\n";
        return 1;
    }
    terminal_on_signal(on_signal);
    terminal_set_time_scale(o.time_scale);
    uart_set_time_scale(o.time_scale);
    env_install(terminal_env());

    int status = run_program();

    terminal_stop();
    journal_program_end(status); // after the screen: a failure to say goes to standard error
    uart_close_all();
    uart_trace_close();
    demo_stop();
    if (const Status &saved = conf_saved(); !saved)
        std::cerr << "nclnk: cannot write " << saved.error().object << ": " << saved.error().why()
                  << "\n";
    return status;
}
