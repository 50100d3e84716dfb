// The process-wide log: named loggers with numeric levels, file outputs in
// append mode that can be attached and detached, and a console output on
// standard error. Small on purpose; its semantics are those the conversion
// run, the console converter and the repair engine rely on.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// Windows' wingdi.h (through windows.h or wxWidgets) defines ERROR as a
// macro, which would turn the level below into a number; the level keeps the
// name that the log's format and its callers use.
#undef ERROR

namespace kfk::log {

enum Level : int {
    NOTSET = 0,
    DEBUG = 10,
    INFO = 20,
    WARNING = 30,
    ERROR = 40,
    CRITICAL = 50,
};

struct Record {
    int level;
    std::string_view logger_name;
    std::string_view message;
    std::chrono::system_clock::time_point time;
};

/// Name of a level as shown by the console output ("WARNING", "Level 7" for an
/// unnamed one).
std::string level_name(int level);
/// Gives an extra level its name (the repair engine adds DEBUG9 = 9).
void add_level_name(int level, std::string name);

class Output {
public:
    virtual ~Output() = default;
    virtual void emit(const Record& record) = 0;
    virtual void flush() {}
    virtual void close() {}
};

/// Appends "2024-01-31 23:59:05,123 - message\n" per record (local time).
/// After close() the next record opens the file again for appending. A
/// symbolic link in the place of the file is not followed.
class FileOutput final : public Output {
public:
    explicit FileOutput(std::filesystem::path path);
    ~FileOutput() override;
    void emit(const Record& record) override;
    void flush() override;
    void close() override;
    [[nodiscard]] const std::filesystem::path& path() const noexcept { return path_; }
    /// Opens the file now; throws std::system_error when that fails.
    void open();
    /// Closes the file and writes later records to `path` (a log that was
    /// renamed with its folder).
    void move_to(std::filesystem::path path);

private:
    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
};

/// Writes "LEVEL:logger:message\n" to standard error.
class ConsoleOutput final : public Output {
public:
    void emit(const Record& record) override;
};

/// Counts the records it is given while attached, by the level they were
/// logged at: what one run reported, without reading back a log file that
/// spans runs. The level decides, not the text: the engine writes some
/// warnings without a "WARNING:" prefix (the recalculation's detail lines, a
/// sub-item without its fields, a file that cannot be read) and a given-up
/// set as CRITICAL under an "ERROR:" prefix. Records whose text begins with
/// the mark, if one is given, are counted once more apart.
class CountingOutput final : public Output {
public:
    struct Counts {
        std::size_t warnings = 0;  ///< WARNING up to below ERROR
        std::size_t errors = 0;    ///< ERROR and above
        std::size_t marked = 0;    ///< any level, text beginning with the mark
    };
    explicit CountingOutput(std::string mark = {});
    void emit(const Record& record) override;
    [[nodiscard]] Counts counts() const;

private:
    const std::string mark_;
    mutable std::mutex mutex_;
    Counts counts_;
};

class Logger;
struct LogState;
LogState save_log_state();
void restore_log_state(const LogState& state);

/// Takes the records of one thread instead of the loggers' outputs: work done
/// apart whose records are written later, in order. Records arrive after the
/// level test; the views in them live only for the call.
class RecordSink {
public:
    virtual ~RecordSink() = default;
    virtual void take_record(Logger& logger, const Record& record) = 0;
};
/// Sets the calling thread's sink (nullptr: the outputs again); returns the
/// one it replaces.
RecordSink* set_thread_record_sink(RecordSink* sink) noexcept;

class Logger {
public:
    explicit Logger(std::string name, Logger* parent) : name_(std::move(name)), parent_(parent) {}

    [[nodiscard]] const std::string& name() const noexcept { return name_; }
    void set_level(int level);
    [[nodiscard]] int level() const;
    /// The level that decides: this logger's, or the nearest ancestor's that is set.
    [[nodiscard]] int effective_level() const;
    [[nodiscard]] bool enabled_for(int level) const { return level >= effective_level(); }
    void set_propagate(bool propagate);

    void add_output(std::shared_ptr<Output> output);
    void remove_output(const std::shared_ptr<Output>& output);
    /// Detaches, flushes and closes every file output of this logger; other
    /// outputs stay.
    void remove_file_outputs();
    /// Flushes and closes the file outputs but keeps them attached.
    void close_file_outputs();
    [[nodiscard]] bool has_outputs() const;
    [[nodiscard]] bool has_console_output() const;

    void log(int level, std::string_view message);
    friend LogState save_log_state();
    friend void restore_log_state(const LogState& state);
    /// Hands a record that passed the level test to the outputs of this
    /// logger and of its ancestors (a record taken earlier, written now).
    void emit(const Record& record);
    void debug(std::string_view m) { log(DEBUG, m); }
    void info(std::string_view m) { log(INFO, m); }
    void warning(std::string_view m) { log(WARNING, m); }
    void error(std::string_view m) { log(ERROR, m); }
    void critical(std::string_view m) { log(CRITICAL, m); }

private:
    std::string name_;
    Logger* parent_;
    int level_ = NOTSET;
    bool propagate_ = true;
    std::vector<std::shared_ptr<Output>> outputs_;
    mutable std::recursive_mutex mutex_;
};

/// The process-wide root log (name "root", level WARNING at start).
Logger& root();
/// A named logger below the root; created on first use, lives until exit.
Logger& get_logger(const std::string& name);

/// The whole process-wide log as it stands: the level, propagation and
/// outputs of the root and of every named logger. A caller that borrows the
/// log for a while (a test, a program that embeds the engine) takes one and
/// puts it back, so that what it attached or raised stays with it.
struct LogState {
    struct One {
        Logger* logger;
        int level;
        bool propagate;
        std::vector<std::shared_ptr<Output>> outputs;
    };
    std::vector<One> loggers;
};
LogState save_log_state();
/// Puts back what `save_log_state` saw; loggers made since then are reset to
/// a fresh logger's state (no level, no outputs).
void restore_log_state(const LogState& state);

/// Shorthands for the root log.
inline void debug(std::string_view m) { root().debug(m); }
inline void info(std::string_view m) { root().info(m); }
inline void warning(std::string_view m) { root().warning(m); }
inline void error(std::string_view m) { root().error(m); }
inline void critical(std::string_view m) { root().critical(m); }

}  // namespace kfk::log
