/*
 * Carries log records from named loggers to their outputs: a file, the error stream or a set of
 * counters. A record that passes enabled_for is stamped with the time and goes to the calling
 * thread's sink if there is one, else to emit, which climbs from the logger through its parents.
 * Each logger guards its level, flag and outputs with its own mutex; the registry of names has
 * another, taken first when both are held. The whole setup can be saved and put back.
 */
#include "core/log.hpp"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/console.hpp"
#include "core/local_time.hpp"
#include "core/platform/file_handle.hpp"
#include "core/system_errors.hpp"

namespace kfk::log {

namespace {

// A function-local static is built on first use, so logging also works during the static
// initialisation of other units.
std::mutex& names_mutex() {
    static std::mutex m;
    return m;
}

std::map<int, std::string>& level_names() {
    static std::map<int, std::string> names{
        {CRITICAL, "CRITICAL"}, {ERROR, "ERROR"}, {WARNING, "WARNING"},
        {INFO, "INFO"},         {DEBUG, "DEBUG"}, {NOTSET, "NOTSET"},
    };
    return names;
}

// "2024-01-31 23:59:05,123" in local time.
std::string format_asctime(std::chrono::system_clock::time_point tp) {
    const std::time_t secs = std::chrono::system_clock::to_time_t(tp);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count() % 1000;
    // Before the epoch the remainder is negative: -1 ms leaves -1 and is printed as 999, which
    // keeps the field at three digits without a sign.
    return fmt::format("{},{:03d}", local_time_text(secs, "%Y-%m-%d %H:%M:%S"),
                       static_cast<int>(millis < 0 ? millis + 1000 : millis));
}

}  // namespace

std::string level_name(int level) {
    std::lock_guard lock(names_mutex());
    const auto& names = level_names();
    if (auto it = names.find(level); it != names.end()) return it->second;
    // A level without a name still gets a text: 25 gives "Level 25" until add_level_name registers
    // it.
    return fmt::format("Level {}", level);
}

void add_level_name(int level, std::string name) {
    std::lock_guard lock(names_mutex());
    level_names()[level] = std::move(name);
}

FileOutput::FileOutput(std::filesystem::path path) : path_(std::move(path)) {}

FileOutput::~FileOutput() { close(); }

namespace {

std::FILE* open_for_appending(const std::filesystem::path& path) {
    const int fd = platform::open_file(path, platform::OpenFor::appending);
    // A negative result carries the error number negated: -2 becomes errno 2, which open() then
    // reports.
    if (fd < 0) {
        errno = -fd;
        return nullptr;
    }
    std::FILE* f = platform::stream_of(fd, "ab");
    // On success the stream owns the descriptor and fclose ends both; without a stream it has to
    // be closed here or it would leak.
    if (!f) platform::close_file(fd);
    return f;
}

}  // namespace

void FileOutput::open() {
    if (file_) return;
    file_ = open_for_appending(path_);
    if (!file_) throw FileSystemError("Öffnen der Protokolldatei", path_, errno);
}

// Closing first matters: open() and emit() keep using a stream that is already open, so the new
// path would otherwise be ignored. The new file is opened by the next of these calls.
void FileOutput::move_to(std::filesystem::path path) {
    close();
    path_ = std::move(path);
}

void FileOutput::emit(const Record& record) {
    // Opens on demand, so a record that arrives after close() or move_to() reopens the file, in
    // append mode.
    if (!file_) {
        file_ = open_for_appending(path_);
        if (!file_) return;  // a log that cannot be written must not stop the work it describes
    }
    const std::string line = fmt::format("{} - {}\n", format_asctime(record.time), record.message);
    std::fwrite(line.data(), 1, line.size(), file_);
    // Flushed per record, so that lines already logged are not lost in the stdio buffer if the
    // process dies.
    std::fflush(file_);
}

void FileOutput::flush() {
    if (file_) std::fflush(file_);
}

void FileOutput::close() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

void ConsoleOutput::emit(const Record& record) {
    if (std::ferror(stderr)) return;  // a closed error stream must not stop the work
    // The message may quote the input: the terminal shows it, never obeys it.
    const std::string line = escape_for_terminal(
                                 fmt::format("{}:{}:{}", level_name(record.level), record.logger_name, record.message)) +
                             '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

CountingOutput::CountingOutput(std::string mark) : mark_(std::move(mark)) {}

void CountingOutput::emit(const Record& record) {
    std::lock_guard lock(mutex_);
    if (record.level >= ERROR) ++counts_.errors;
    else if (record.level >= WARNING) ++counts_.warnings;
    // Every text starts with the empty string, so without the first test an empty mark would count
    // each record. Marked records count in addition to their level.
    if (!mark_.empty() && record.message.starts_with(mark_)) ++counts_.marked;
}

CountingOutput::Counts CountingOutput::counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

void Logger::set_level(int level) {
    std::lock_guard lock(mutex_);
    level_ = level;
}

int Logger::level() const {
    std::lock_guard lock(mutex_);
    return level_;
}

// The nearest logger with a level of its own decides. Each level is read under that logger's lock,
// one at a time.
int Logger::effective_level() const {
    for (const Logger* l = this; l; l = l->parent_) {
        const int lv = l->level();
        if (lv != NOTSET) return lv;
    }
    return NOTSET;
}

void Logger::set_propagate(bool propagate) {
    std::lock_guard lock(mutex_);
    propagate_ = propagate;
}

void Logger::add_output(std::shared_ptr<Output> output) {
    std::lock_guard lock(mutex_);
    outputs_.push_back(std::move(output));
}

void Logger::remove_output(const std::shared_ptr<Output>& output) {
    std::lock_guard lock(mutex_);
    std::erase(outputs_, output);
}

void Logger::remove_file_outputs() {
    std::lock_guard lock(mutex_);
    // The file is closed even if someone else still holds the output; a later record sent through
    // that holder opens it again.
    std::erase_if(outputs_, [](const std::shared_ptr<Output>& o) {
        if (auto* f = dynamic_cast<FileOutput*>(o.get())) {
            f->close();
            return true;
        }
        return false;
    });
}

// The outputs stay attached, unlike in remove_file_outputs, so the next record reopens the file.
void Logger::close_file_outputs() {
    std::lock_guard lock(mutex_);
    for (auto& o : outputs_)
        if (auto* f = dynamic_cast<FileOutput*>(o.get())) f->close();
}

bool Logger::has_outputs() const {
    std::lock_guard lock(mutex_);
    return !outputs_.empty();
}

bool Logger::has_console_output() const {
    std::lock_guard lock(mutex_);
    return std::any_of(outputs_.begin(), outputs_.end(),
                       [](const auto& o) { return dynamic_cast<ConsoleOutput*>(o.get()) != nullptr; });
}

namespace {
thread_local RecordSink* thread_record_sink = nullptr;
}  // namespace

// Returns the previous sink, so that a caller can put it back and nest such redirections.
RecordSink* set_thread_record_sink(RecordSink* sink) noexcept { return std::exchange(thread_record_sink, sink); }

void Logger::log(int level, std::string_view message) {
    if (!enabled_for(level)) return;
    // The time is taken before the sink sees the record, so one passed on later still shows when
    // it was logged.
    const Record record{level, name_, message, std::chrono::system_clock::now()};
    if (thread_record_sink) thread_record_sink->take_record(*this, record);
    else emit(record);
}

void Logger::emit(const Record& record) {
    for (Logger* l = this; l; l = l->parent_) {
        std::lock_guard lock(l->mutex_);
        for (auto& o : l->outputs_) o->emit(record);
        // The logger's own outputs have already run; the flag only keeps the record from the
        // parents. Parent levels are not consulted on the way up.
        if (!l->propagate_) break;
    }
}

Logger& root() {
    static Logger* r = [] {
        auto* logger = new Logger("root", nullptr);  // lives until exit, like the process's log
        logger->set_level(WARNING);
        return logger;
    }();
    return *r;
}

namespace {
struct NamedLoggers {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<Logger>> by_name;
};
NamedLoggers& named_loggers() {
    static auto* loggers = new NamedLoggers;  // lives until exit, like the loggers it holds
    return *loggers;
}
}  // namespace

// Names are not split into a hierarchy: "a.b" hangs directly below the root, not below "a".
// Entries are never removed, so the returned reference stays valid.
Logger& get_logger(const std::string& name) {
    if (name.empty() || name == "root") return root();
    NamedLoggers& named = named_loggers();
    std::lock_guard lock(named.mutex);
    auto& slot = named.by_name[name];
    if (!slot) slot = std::make_unique<Logger>(name, &root());
    return *slot;
}

LogState save_log_state() {
    LogState state;
    const auto take = [&](Logger& logger) {
        std::lock_guard lock(logger.mutex_);
        // Copying the shared pointers keeps the outputs alive even if the logger drops them before
        // the restore.
        state.loggers.push_back({&logger, logger.level_, logger.propagate_, logger.outputs_});
    };
    take(root());
    NamedLoggers& named = named_loggers();
    std::lock_guard lock(named.mutex);
    for (auto& [name, logger] : named.by_name) take(*logger);
    return state;
}

void restore_log_state(const LogState& state) {
    const auto put = [](Logger& logger, int level, bool propagate, std::vector<std::shared_ptr<Output>> outputs) {
        std::lock_guard lock(logger.mutex_);
        logger.level_ = level;
        logger.propagate_ = propagate;
        logger.outputs_ = std::move(outputs);
    };
    const auto saved = [&](const Logger& logger) -> const LogState::One* {
        for (const LogState::One& one : state.loggers)
            if (one.logger == &logger) return &one;
        return nullptr;
    };
    const auto restore = [&](Logger& logger, int fresh_level) {
        // A logger created after the save has no entry and cannot be deleted, as callers may hold
        // references; it is reset to a fresh level, propagation on and no outputs. The saved
        // outputs are copied, so one state can be restored repeatedly.
        if (const LogState::One* one = saved(logger)) put(logger, one->level, one->propagate, one->outputs);
        else put(logger, fresh_level, true, {});
    };
    restore(root(), WARNING);
    NamedLoggers& named = named_loggers();
    std::lock_guard lock(named.mutex);
    for (auto& [name, logger] : named.by_name) restore(*logger, NOTSET);
}

}  // namespace kfk::log
