// kfk_step_driver: parser_console with a stop at a named step, for tests only.
//
//   kfk_step_driver [--fallback] [--trace] [--kill-at STEP | --fail-at STEP] -- <parser_console arguments>
//
// --kill-at ends the process (SIGKILL; on Windows TerminateProcess) just before the step, as a power
// cut or a killed task would; --fail-at makes the step fail with an error,
// as a full disk or a vanished share would. --fallback puts the commit on the
// path of file systems without an atomic exchange. --trace writes every step
// passed to standard error ("STEP <name>"), so a test can list them all.
// The shipped programs have none of this: the hook is installed here only.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "cli/parser_console.hpp"
#include "core/step_hook.hpp"

namespace {

// Ends the process at once, without unwinding or flushing, as a power cut
// would: SIGKILL, or TerminateProcess with the status a shell gives SIGKILL.
[[noreturn]] void kill_this_process() {
#ifdef _WIN32
    ::TerminateProcess(::GetCurrentProcess(), 128 + 9);
#else
    ::kill(::getpid(), SIGKILL);
#endif
    std::abort();
}

int usage() {
    std::cerr << "usage: kfk_step_driver [--fallback] [--trace] [--kill-at STEP | --fail-at STEP] -- ARGS...\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string kill_at;
    std::string fail_at;
    bool trace = false;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const std::string option = argv[i];
        if (option == "--fallback") kfk::set_rename_fallback_forced(true);
        else if (option == "--trace") trace = true;
        else if (option == "--kill-at" && i + 1 < argc) kill_at = argv[++i];
        else if (option == "--fail-at" && i + 1 < argc) fail_at = argv[++i];
        else return usage();
    }
    if (i == argc) return usage();
    kfk::set_step_hook([=](std::string_view step) {
        if (trace) std::cerr << "STEP " << step << '\n';
        if (step == kill_at) kill_this_process();
        if (step == fail_at) throw std::runtime_error("Schritt " + std::string(step) + " fehlgeschlagen (Test)");
    });
    std::vector<const char*> console_argv{"parser_console"};
    for (++i; i < argc; ++i) console_argv.push_back(argv[i]);
    return kfk::cli::parser_console_main(static_cast<int>(console_argv.size()), console_argv.data());
}
