// The repair engine for fiscal JSON closing files. A file that is one valid
// JSON text is left alone; any other goes through the line rules into a new
// file beside it, which replaces it only when it reads as JSON and its size
// proves that the rules changed exactly what they reported. The old content
// stays beside it as "<file>.broken".
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/log.hpp"
#include "repair/line_io.hpp"
#include "repair/rule_loop.hpp"

namespace kfk {

struct JsonFixerOptions {
    /// A repaired file that fails its checks stays on disk (else it is deleted).
    bool keep = false;
    /// The files `run` processes, in this order.
    std::vector<std::filesystem::path> file;
    /// Threshold of the "json_fixer" log (1 to 50); absent when not given.
    std::optional<int> debug;
    /// Threshold INFO, unless `debug` is given.
    bool verbose = false;
};

/// The repair log's own level below DEBUG: size figures and edit records.
inline constexpr int DEBUG9 = 9;
inline void debug9(log::Logger& logger, std::string_view message) { logger.log(DEBUG9, message); }

struct RepairedFile {
    /// Where the repaired lines were written; absent when reading or writing failed.
    std::optional<std::filesystem::path> path;
    /// The change balance the rules reported (0 on failure).
    std::int64_t changes = 0;
};

/// What complete_interrupted_repair() found at a path.
enum class InterruptedRepair {
    none,       ///< the file is there, or no repair of it stands beside it
    completed,  ///< the repaired file has been moved into place
    failed,     ///< a repair was interrupted but cannot be completed (an ERROR record says why)
};

class JsonFixer {
public:
    /// Sets up the "json_fixer" log and fetches the rule list.
    explicit JsonFixer(JsonFixerOptions options);
    virtual ~JsonFixer() = default;
    JsonFixer(const JsonFixer&) = delete;
    JsonFixer& operator=(const JsonFixer&) = delete;

    /// Processes the options' files; 0 when every one ended without error, else 1.
    int run();
    /// Processes the files in order; gives the number that ended with an error.
    int process_files(const std::vector<std::filesystem::path>& files);
    /// 0: the file was valid already or is repaired now; 1: it is not.
    /// File-system failures are logged and give 1; only an internal error of
    /// the rule list escapes as an exception. For a symbolic link, the file
    /// it names is processed and the link left as it is.
    int process_file(const std::filesystem::path& path);
    /// A repair killed between its two moves leaves no file at `path`, the
    /// original at "<path>.broken" and the repaired file beside it. Moves the
    /// repaired file into place, with an INFO line saying so, when it is what
    /// the rules make of that original (byte for byte, valid, and by the size
    /// balance). process_file() begins with it; the wizard calls it too.
    InterruptedRepair complete_interrupted_repair(const std::filesystem::path& path);

    /// Nothing when the file is one valid JSON text, else the fault.
    [[nodiscard]] std::optional<std::string> check_json_by_json_load(const std::filesystem::path& path) const;
    /// Reads the file, runs the rules and writes the result under a free
    /// name, with the mode and owner of the file read.
    RepairedFile json_repair_file(const std::filesystem::path& path);
    /// The file's lines; nothing (and an ERROR record) when it cannot be read.
    std::optional<repair::Lines> read_file_content(const std::filesystem::path& path);
    /// Writes the lines with LF line ends; false (and an ERROR record) on failure.
    bool write_file_content(const std::filesystem::path& path, const repair::Lines& lines);
    /// Runs the rule loop over the lines in place; gives the change balance.
    /// Throws std::logic_error for a rule name that resolves to no rule.
    std::int64_t json_repair_content(repair::Lines& lines);
    /// "<path>.repaired", or "<path>.repaired-N" with the first free N from 1.
    [[nodiscard]] std::filesystem::path get_new_filename(const std::filesystem::path& path) const;
    /// Deletes the file; false (and an ERROR record) when that fails.
    bool remove_file(const std::filesystem::path& path);
    /// Emits one edit record at DEBUG9.
    void show_json_differences(std::string_view rule, std::string_view old_text, std::string_view new_text,
                               std::int64_t change) const;

    /// The rule names in the order the loop tries them.
    static std::vector<std::string> get_json_repair_functions();
    /// Installs the default console log when there is none, registers DEBUG9
    /// and sets the threshold of the "json_fixer" logger from the options.
    static log::Logger& setup_logger(const JsonFixerOptions& options);

    [[nodiscard]] const JsonFixerOptions& options() const noexcept { return options_; }
    [[nodiscard]] log::Logger& logger() const noexcept { return *logger_; }

protected:
    /// Moves a file without ever replacing an existing entry.
    virtual std::error_code move_file(const std::filesystem::path& from, const std::filesystem::path& to);

    /// The rule names fetched at construction; the loop resolves them.
    std::vector<std::string> rule_names_;

private:
    [[nodiscard]] repair::RuleLoop rule_loop() const;
    void log_read_failure(const std::filesystem::path& path, std::string_view failure);
    void log_write_failure(const std::filesystem::path& path, std::string_view failure);
    int reject_repaired_file(const std::filesystem::path& repaired);
    bool size_balance_holds(const std::filesystem::path& path, const std::filesystem::path& repaired,
                            std::int64_t changes);
    bool swap_files(const std::filesystem::path& path, const std::filesystem::path& repaired);
    void log_rename_failure(const std::filesystem::path& first, const std::filesystem::path& second,
                            const std::string& cause);
    [[nodiscard]] bool is_repair_of(const std::filesystem::path& candidate, const std::filesystem::path& backup,
                                    const std::string& expected, std::int64_t changes);

    JsonFixerOptions options_;
    log::Logger* logger_;
};

}  // namespace kfk
