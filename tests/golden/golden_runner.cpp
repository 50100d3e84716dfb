// Runs parser_console on one golden case and compares what it leaves with the
// case's expected/ folder byte for byte, or (--regenerate) rewrites expected/.
//
//   kfk_golden_runner PARSER_CONSOLE CASE_DIR [--regenerate] [--keep]
//
// The case's input/*.json are copied into a fresh temporary folder whose name
// holds blanks, and converted there with the options of CASE_DIR/args (one a
// line; without the file: -a), then -o <temp>/out and the copied files in
// name order; input files of other kinds are copied beside them for the
// options to name. What differs from run to run is masked in the console output
// and the log: the temporary folder, the clock, the time stamp of an
// unfinished set's folder.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#include "support/run_masking.hpp"

namespace {

namespace fs = std::filesystem;

const std::string STDOUT_FILE = "_stdout.txt";
const std::string STDERR_FILE = "_stderr.txt";
const std::string STATUS_FILE = "_exit_status.txt";

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const fs::path& p, std::string_view bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
    if (what.empty()) return;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

#ifdef _WIN32
// Windows prints its paths with backslashes, the expected files hold the
// forward slashes of Linux: below the temporary folder, up to the end of the
// path (a blank, a quote or the end of the line), they become slashes. The
// cases' own file names hold no blank.
void forward_slashes_below(std::string& text, std::string_view marker) {
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at + 1)) {
        for (std::size_t i = at + marker.size(); i < text.size(); ++i) {
            const char c = text[i];
            if (c == ' ' || c == '\'' || c == '"' || c == '\n' || c == '\r') break;
            if (c == '\\') text[i] = '/';
        }
    }
}
#endif

// Texts: the temporary folder first (its name must not feed the clock rule).
std::string masked_text(std::string text, const fs::path& temp) {
    replace_all(text, temp.string(), "<Temp>");
#ifdef _WIN32
    forward_slashes_below(text, "<Temp>");
#endif
    return kfk::test::masked_run_clock(text);
}

// File names are masked like texts, but without '<' and '>', which some
// file systems refuse.
std::string masked_name(const std::string& relative) {
    return std::regex_replace(relative, kfk::test::unfinished_stamp_pattern(), "unvollstaendig-ZEIT");
}

// A folder below the system's temporary folder, with blanks in its name so
// that every path the program gets or prints holds some.
class TempFolder {
public:
    explicit TempFolder(const std::string& case_name, bool keep) : keep_(keep) {
        std::random_device rd;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const fs::path candidate = fs::temp_directory_path() /
                                       ("kfk golden " + case_name + " " + std::to_string(getpid()) + " " +
                                        std::to_string(rd() % 1000000));
            if (fs::create_directory(candidate)) {
                path_ = candidate;
                return;
            }
        }
        throw std::runtime_error("cannot create a temporary folder");
    }
    ~TempFolder() {
        if (keep_) {
            std::cerr << "kept: " << path_.string() << "\n";
            return;
        }
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    [[nodiscard]] const fs::path& path() const { return path_; }

private:
    fs::path path_;
    bool keep_;
};

#ifdef _WIN32
std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// One argument of a command line as the C runtime splits it again: in
// quotes, a quote escaped, and backslashes doubled only before a quote.
std::wstring quoted_argument(const std::wstring& arg) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

HANDLE inheritable_output(const fs::path& file) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + file.string());
    return h;
}

// Runs the program in `working_dir` with standard output and error going to
// files; returns its exit code.
int run_program(const fs::path& program, const std::vector<std::string>& args, const fs::path& working_dir,
                const fs::path& out_file, const fs::path& err_file) {
    std::wstring command_line = quoted_argument(program.wstring());
    for (const std::string& arg : args) command_line += L" " + quoted_argument(wide(arg));
    const HANDLE out = inheritable_output(out_file), err = inheritable_output(err_file);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION child{};
    const BOOL started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        working_dir.c_str(), &startup, &child);
    CloseHandle(out);
    CloseHandle(err);
    if (!started) throw std::runtime_error("cannot start " + program.string());
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return static_cast<int>(code);
}
#else
// Runs the program in `working_dir` with standard output and error going to
// files; returns the exit status (128 + signal when a signal ended it).
int run_program(const fs::path& program, const std::vector<std::string>& args, const fs::path& working_dir,
                const fs::path& out_file, const fs::path& err_file) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // posix_spawn has no portable "change folder" action: the child starts
    // in ours, so we switch around the spawn.
    const fs::path previous = fs::current_path();
    fs::current_path(working_dir);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    fs::current_path(previous);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start " + program.string());
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) throw std::runtime_error("cannot wait for " + program.string());
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}
#endif

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> case_options(const fs::path& case_dir) {
    const fs::path file = case_dir / "args";
    if (!fs::exists(file)) return {"-a"};
    std::vector<std::string> options;
    for (std::string& line : lines_of(read_file(file)))
        if (!line.empty()) options.push_back(line);
    return options;
}

std::vector<fs::path> case_inputs(const fs::path& case_dir) {
    std::vector<fs::path> inputs;
    for (const auto& entry : fs::directory_iterator(case_dir / "input"))
        if (entry.is_regular_file() && entry.path().extension() == ".json") inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    if (inputs.empty()) throw std::runtime_error("no input/*.json in " + case_dir.string());
    return inputs;
}

// The files a run leaves that are pinned: the tables, index.xml and logs of
// every set below the output folder (the assets copied beside them are the
// packaging's business), by masked path; the main set "CSVs" lies flat.
std::map<std::string, std::string> pinned_files(const fs::path& out, const fs::path& temp) {
    std::map<std::string, std::string> files;
    if (!fs::exists(out)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
        const fs::path& p = entry.path();
        if (!entry.is_regular_file()) continue;
        if (p.extension() != ".csv" && p.extension() != ".xml" && p.extension() != ".log") continue;
        fs::path relative = fs::relative(p, out);
        if (*relative.begin() == "CSVs") relative = fs::relative(p, out / "CSVs");
        const std::string bytes = read_file(p);
        files[masked_name(relative.generic_string())] = p.extension() == ".log" ? masked_text(bytes, temp) : bytes;
    }
    return files;
}

std::map<std::string, std::string> run_case(const fs::path& program, const fs::path& case_dir, bool keep) {
    TempFolder temp(case_dir.filename().string(), keep);
    const fs::path input = temp.path() / "input";
    const fs::path out = temp.path() / "out";
    fs::create_directories(input);
    std::vector<std::string> args = case_options(case_dir);
    args.insert(args.end(), {"-o", out.string()});
    for (const fs::path& file : case_inputs(case_dir)) {
        fs::copy_file(file, input / file.filename());
        args.push_back((input / file.filename()).string());
    }
    // Other input files (a TSE's TAR export, say) are there for the options
    // to name as input/<file>, relative to the folder the program runs in.
    for (const auto& entry : fs::directory_iterator(case_dir / "input"))
        if (entry.is_regular_file() && entry.path().extension() != ".json")
            fs::copy_file(entry.path(), input / entry.path().filename());
    const fs::path out_file = temp.path() / "stdout", err_file = temp.path() / "stderr";
    const int status = run_program(program, args, temp.path(), out_file, err_file);

    std::map<std::string, std::string> files = pinned_files(out, temp.path());
    files[STDOUT_FILE] = masked_text(read_file(out_file), temp.path());
    files[STDERR_FILE] = masked_text(read_file(err_file), temp.path());
    files[STATUS_FILE] = std::to_string(status) + "\n";
    return files;
}

std::map<std::string, std::string> expected_files(const fs::path& expected) {
    std::map<std::string, std::string> files;
    if (!fs::exists(expected)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(expected))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), expected).generic_string()] = read_file(entry.path());
    return files;
}

std::string visible(std::string line) {
    replace_all(line, "\r", "\\r");
    return line;
}

// The first line where the two differ, both sides shown ("\r" made visible).
std::string first_difference(const std::string& expected, const std::string& actual) {
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
    const auto line_around = [at](const std::string& text) {
        const std::size_t begin = text.rfind('\n', at == 0 ? 0 : at - 1);
        const std::size_t from = (begin == std::string::npos || at == 0) ? 0 : begin + 1;
        const std::size_t end = text.find('\n', from);
        if (from >= text.size()) return std::string("<end of file>");
        return visible(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
    };
    const std::size_t line = static_cast<std::size_t>(std::count(expected.begin(), expected.begin() + at, '\n')) + 1;
    return "line " + std::to_string(line) + "\n    expected: " + line_around(expected) +
           "\n    actual:   " + line_around(actual);
}

int compare(const fs::path& case_dir, const std::map<std::string, std::string>& actual) {
    const fs::path expected_dir = case_dir / "expected";
    const std::map<std::string, std::string> expected = expected_files(expected_dir);
    int faults = 0;
    for (const auto& [name, bytes] : expected) {
        const auto it = actual.find(name);
        if (it == actual.end()) {
            std::cout << "MISSING  " << name << ": the run did not write it\n";
            ++faults;
        } else if (it->second != bytes) {
            std::cout << "DIFFERS  " << name << ", " << first_difference(bytes, it->second) << "\n";
            ++faults;
        }
    }
    for (const auto& [name, bytes] : actual)
        if (!expected.contains(name)) {
            std::cout << "EXTRA    " << name << ": written by the run, not in " << expected_dir.string() << "\n";
            ++faults;
        }
    if (faults == 0) std::cout << "golden case " << case_dir.filename().string() << ": " << expected.size()
                               << " files identical\n";
    else std::cout << "golden case " << case_dir.filename().string() << ": " << faults << " file(s) differ;"
                   << " after a reviewed change: tests/golden/regenerate.sh " << case_dir.filename().string() << "\n";
    return faults == 0 ? 0 : 1;
}

void regenerate(const fs::path& case_dir, const std::map<std::string, std::string>& actual) {
    const fs::path expected_dir = case_dir / "expected";
    fs::remove_all(expected_dir);
    for (const auto& [name, bytes] : actual) write_file(expected_dir / name, bytes);
    std::cout << "golden case " << case_dir.filename().string() << ": " << actual.size() << " files written\n";
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional;
    bool regenerate_mode = false, keep = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--regenerate") regenerate_mode = true;
        else if (arg == "--keep") keep = true;
        else positional.emplace_back(arg);
    }
    if (positional.size() != 2) {
        std::cerr << "usage: kfk_golden_runner PARSER_CONSOLE CASE_DIR [--regenerate] [--keep]\n";
        return 2;
    }
    try {
        const fs::path program = fs::absolute(positional[0]);
        fs::path case_dir = fs::absolute(positional[1]).lexically_normal();
        if (case_dir.filename().empty()) case_dir = case_dir.parent_path();  // given with a trailing slash
        const std::map<std::string, std::string> actual = run_case(program, case_dir, keep);
        if (regenerate_mode) {
            regenerate(case_dir, actual);
            return 0;
        }
        return compare(case_dir, actual);
    } catch (const std::exception& e) {
        std::cerr << "kfk_golden_runner: " << e.what() << "\n";
        return 2;
    }
}
