/*
 * Spoils example documents, converts them inside the test process or through a spawned program,
 * and compares what is left on disk. A document typically passes from example_closing through
 * value_at to write_json; the file then goes to convert or run_program, with snapshot before the
 * run and changed_files after it. convert redirects standard output and resets the root log, and
 * run_program switches the current folder for a moment. All three belong to the whole process, so
 * these calls must not overlap on several threads.
 */
#include "hostile_support.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/json_reader.hpp"
#include "core/log.hpp"
#include "core/render.hpp"
#include "support/test_support.hpp"

// POSIX leaves this declaration to the program; posix_spawn below takes it so that the child
// inherits our environment.
extern char** environ;

namespace kfk::hardening {

namespace fs = std::filesystem;

fs::path example_path(std::string_view name) { return test::source_dir() / "examples" / name; }

json::Value example_closing(std::string_view name) { return parse_json(test::read_file(example_path(name))); }

void write_json(const fs::path& file, const json::Value& document) { test::write_file(file, compact_json(document)); }

json::Value& value_at(json::Value& root, const std::vector<std::string>& path) {
    json::Value* v = &root;
    for (std::size_t i = 0; i < path.size(); ++i) {
        // The container decides how a step is read: "0" is a position in a list but a key in an
        // object.
        if (v->is_array()) v = &v->as_array()[std::stoul(path[i])];
        else if (i + 1 == path.size() && !v->contains(path[i])) v = &v->as_object().set(path[i], nullptr);
        else v = &v->at(path[i]);
    }
    // The reference points into root, so it is usable only while root lives and that part of it is
    // not restructured.
    return *v;
}

std::string small_receipt(int n) {
    const std::string id = std::to_string(n);
    return R"({"head":{"id":")" + id + R"(","number":)" + id +
           R"(,"type":"Beleg","storno":false,"timestamp_start":"2024-03-11T10:00:00+01:00",)"
           R"("timestamp_end":"2024-03-11T10:01:00+01:00","user":{"id":"7","name":"Anna"},)"
           R"("closing_cash_register":{"id":"QM500-004711"}},"data":{"full_amount_incl_vat":11.9,)"
           R"("payment_types":[{"type":"Bar","name":"Bargeld","amount":11.9}],)"
           R"("amounts_per_vat_id":[{"id":1,"incl_vat":11.9,"excl_vat":10.0,"vat":1.9}],)"
           R"("lines":[{"id":"1","business_case":{"type":"Umsatz","name":"Beleg","amounts_per_vat_id":[)"
           R"({"id":1,"incl_vat":11.9,"excl_vat":10.0,"vat":1.9}]},"text":"Fr\u00fchst\u00fcck",)"
           R"("item":{"number":"4010","quantity":1.0,"price_per_unit":11.9}}]},)"
           R"("security":{"tse":{"module_id":1,"transaction_number":)" + id + "}}}";
}

std::string closing_path(const std::vector<std::string>& steps) {
    std::string text = "cash_point_closing";
    // A step of digits alone becomes an index, anything else a member: {"transactions", "0",
    // "data"} gives cash_point_closing.transactions[0].data.
    for (const std::string& step : steps)
        text += step.find_first_not_of("0123456789") == std::string::npos ? "[" + step + "]" : "." + step;
    return text;
}

RunOutcome convert(const std::vector<fs::path>& files, const fs::path& csv_dir, bool fiscalauditcheck,
                   int verbose) {
    RunOutcome outcome;
    testing::internal::CaptureStdout();
    try {
        outcome.result = run_parser(
            {.json_list = files, .csv_dir = csv_dir, .fiscalauditcheck = fiscalauditcheck, .verbose = verbose});
    } catch (const std::exception& e) {
        // The result keeps its default value in this case, so callers look at threw before reading
        // it.
        outcome.threw = true;
        outcome.error = e.what();
    }
    // Text still in the stdio buffer must go out while the redirection holds, so that it counts as
    // this run's output.
    std::fflush(stdout);
    outcome.out = testing::internal::GetCapturedStdout();
    // The root log outlives the run: without these two lines a later conversion in this process
    // could inherit this run's log file and level.
    log::root().remove_file_outputs();
    log::root().set_level(log::WARNING);
    return outcome;
}

Snapshot snapshot(const std::vector<fs::path>& files) {
    Snapshot bytes;
    // Keyed by path, so a file listed twice is held once; the full contents stay in memory.
    for (const fs::path& f : files) bytes[f] = test::read_file(f);
    return bytes;
}

std::vector<std::string> changed_files(const Snapshot& before) {
    std::vector<std::string> changed;
    for (const auto& [file, bytes] : before) {
        std::error_code ec;
        // The existence test comes first, so a deleted file is reported as changed and never read.
        if (!fs::exists(file, ec) || test::read_file(file) != bytes) changed.push_back(file.string());
    }
    return changed;
}

std::size_t data_rows(const fs::path& csv) {
    std::FILE* f = std::fopen(csv.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot read " + csv.string());
    std::size_t lines = 0;
    char buf[1 << 16];
    std::size_t n = 0;
    // Reading in blocks of 64 KiB keeps huge tables out of memory. Line feeds are counted, so a
    // break inside a quoted field counts too and a last line without one does not.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        for (std::size_t i = 0; i < n; ++i) lines += buf[i] == '\n';
    std::fclose(f);
    // Three line feeds mean a header and two rows. The zero case keeps the unsigned subtraction
    // from wrapping round on an empty file.
    return lines == 0 ? 0 : lines - 1;
}

namespace {

// Waits for the child, killing it at the requested moment or when it hangs.
ProgramRun wait_for(pid_t pid, const ProgramOptions& options) {
    using clock = std::chrono::steady_clock;
    const clock::time_point start = clock::now();
    ProgramRun run;
    int wait_status = 0;
    bool killed = false;
    for (;;) {
        // WNOHANG returns 0 at once while the child runs, which leaves the loop free to watch the
        // clock.
        const pid_t done = waitpid(pid, &wait_status, WNOHANG);
        if (done == pid) break;
        const clock::duration elapsed = clock::now() - start;
        const bool kill_now = options.kill_after.count() > 0 && elapsed >= options.kill_after;
        if (!killed && (kill_now || elapsed >= options.timeout)) {
            // A requested kill is not a hang: if both limits have passed, kill_after wins and
            // timed_out stays false.
            run.timed_out = !kill_now;
            kill(pid, SIGKILL);
            // The loop goes on after the kill until waitpid has collected the child, which also
            // supplies the status; the flag prevents a second signal.
            killed = true;
        }
        // Polls every 100 microseconds while a requested kill is pending, to hit its moment
        // closely, otherwise every 2 milliseconds.
        usleep(killed || options.kill_after.count() == 0 ? 2000 : 100);
    }
    // A child ended by SIGKILL (9) yields 137, as a shell would report it.
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return run;
}

}  // namespace

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args, const fs::path& working_dir,
                       const ProgramOptions& options) {
    // Files take the output because nobody reads while wait_for polls, and a full pipe would block
    // the child. The folder must last until both are read back.
    test::TempDir streams;
    const std::string out_path = (streams / "out").string(), err_path = (streams / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipe_ends[2] = {-1, -1};
    if (options.stdout_to_closed_pipe) {
        // Close-on-exec keeps the original descriptors out of the program; the copy made by dup2
        // lacks that flag and stays open as its standard output.
        if (pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
        close(pipe_ends[0]);  // the reader is gone before the program starts
        posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn has no portable "change folder" action; the child starts in
    // ours, so we switch for the spawn and back.
    const fs::path previous = fs::current_path();
    fs::current_path(working_dir);
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of words, so words must not change between here and the
    // spawn.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    fs::current_path(previous);
    posix_spawn_file_actions_destroy(&actions);
    if (pipe_ends[1] >= 0) close(pipe_ends[1]);
    // posix_spawn returns its error number. It is examined only after the folder is restored and
    // the descriptors are released, so a failed start leaves neither behind.
    if (spawned != 0) throw std::runtime_error("cannot start " + program);
    ProgramRun run = wait_for(pid, options);
    if (!options.stdout_to_closed_pipe) run.out = test::read_file(out_path);
    run.err = test::read_file(err_path);
    return run;
}

}  // namespace kfk::hardening
