#include "repair/json_fixer.hpp"

#include <memory>
#include <utility>

#include <fmt/format.h>

#include "repair/file_ops.hpp"
#include "repair/json_check.hpp"
#include "repair/rule_loop.hpp"

namespace kfk {

namespace fs = std::filesystem;
using repair::path_text;

JsonFixer::JsonFixer(JsonFixerOptions options)
    : rule_names_(get_json_repair_functions()), options_(std::move(options)), logger_(&setup_logger(options_)) {}

log::Logger& JsonFixer::setup_logger(const JsonFixerOptions& options) {
    log::Logger& root = log::root();
    if (!root.has_outputs()) {
        root.set_level(log::ERROR);
        root.add_output(std::make_shared<log::ConsoleOutput>());
    }
    log::add_level_name(DEBUG9, "DEBUG9");
    log::Logger& logger = log::get_logger("json_fixer");
    if (options.debug) {
        logger.set_level(*options.debug);
        if (options.verbose) logger.warning("Cannot use verbose and debug same time, use debug...");
    } else {
        logger.set_level(options.verbose ? log::INFO : log::NOTSET);
    }
    return logger;
}

std::vector<std::string> JsonFixer::get_json_repair_functions() { return repair::repair_rule_names(); }

int JsonFixer::run() { return process_files(options_.file) > 0 ? 1 : 0; }

int JsonFixer::process_files(const std::vector<fs::path>& files) {
    int failed = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        logger_->info(fmt::format("Processing file [{}/{}], name: {}", i + 1, files.size(), path_text(files[i])));
        failed += process_file(files[i]);
    }
    return failed;
}

// A symbolic link stays a link: the file it names is repaired, and its
// backup and the repaired file are made beside that file.
int JsonFixer::process_file(const fs::path& given) {
    switch (complete_interrupted_repair(given)) {
    case InterruptedRepair::completed: return 0;
    case InterruptedRepair::failed: return 1;
    case InterruptedRepair::none: break;
    }
    const fs::path path = repair::link_target(given);
    if (!check_json_by_json_load(path)) {
        logger_->info("\tNothing to do, file is already OK!");
        return 0;
    }
    const RepairedFile repaired = json_repair_file(path);
    if (!repaired.path) {
        logger_->info(fmt::format("\tRepair itself was failed for file \"{}\".", path_text(path)));
        return 1;
    }
    if (check_json_by_json_load(*repaired.path)) {
        logger_->info(fmt::format("\tRepair done, file \"{}\" is still not OK!", path_text(path)));
        return reject_repaired_file(*repaired.path);
    }
    if (!size_balance_holds(path, *repaired.path, repaired.changes)) {
        logger_->info("\tRepair done, but size did not match expected, something went wrong!");
        return reject_repaired_file(*repaired.path);
    }
    if (!swap_files(path, *repaired.path)) return 1;
    logger_->info("\tRepair successfully done!");
    return 0;
}

int JsonFixer::reject_repaired_file(const fs::path& repaired) {
    if (!options_.keep) remove_file(repaired);
    return 1;
}

// The rules report every character they add or remove, and reading cuts
// nothing else only when the input has LF line ends, no trailing white space
// and a final line end. So the sizes agree exactly when the repaired file
// holds the input plus the reported edits and nothing was lost in between.
bool JsonFixer::size_balance_holds(const fs::path& path, const fs::path& repaired, std::int64_t changes) {
    std::error_code ec;
    const auto orig_size = fs::file_size(path, ec);
    const fs::path& failed_path = ec ? path : repaired;
    const auto new_size = ec ? 0 : fs::file_size(repaired, ec);
    if (ec) {
        logger_->error(fmt::format("cannot read file: \"{}\"\n{}", path_text(failed_path),
                                   repair::describe_error(ec, failed_path)));
        return false;
    }
    const auto expected = static_cast<std::int64_t>(orig_size) + changes;
    debug9(*logger_, fmt::format("process_file:orig_file_size: {}", orig_size));
    debug9(*logger_, fmt::format("process_file:new_file_size: {}", new_size));
    debug9(*logger_, fmt::format("changes: {}", changes));
    debug9(*logger_, fmt::format("process_file:orig_file_size+changes: {}", expected));
    return static_cast<std::int64_t>(new_size) == expected;
}

// The input moves aside to its backup name before the repaired file takes
// its place. Should the second move fail, the input goes back to its own
// path, so it is never missing from where the user keeps it.
void JsonFixer::log_rename_failure(const fs::path& first, const fs::path& second, const std::string& cause) {
    logger_->error(fmt::format("{} \"{}\" and \"{}\"\n{}\n{}", "error, cannot rename files", path_text(first),
                               path_text(second), "check name and content manually", cause));
}

bool JsonFixer::swap_files(const fs::path& path, const fs::path& repaired) {
    fs::path backup = path;
    backup += ".broken";
    if (const std::error_code ec = move_file(path, backup)) {
        log_rename_failure(path, repaired, repair::describe_error(ec, path, backup));
        return false;
    }
    if (const std::error_code ec = move_file(repaired, path)) {
        log_rename_failure(path, repaired, repair::describe_error(ec, repaired, path));
        if (const std::error_code back = move_file(backup, path))
            log_rename_failure(backup, path, repair::describe_error(back, backup, path));
        return false;
    }
    return true;
}

std::error_code JsonFixer::move_file(const fs::path& from, const fs::path& to) {
    return repair::rename_no_replace(from, to);
}

std::optional<std::string> JsonFixer::check_json_by_json_load(const fs::path& path) const {
    return repair::check_json_file(path);
}

// The text goes through the rules in a window of lines, since a list of all
// lines costs several times the text for short lines; the repaired text is
// made whole before it is written, so the new file appears only once the
// rules are through.
RepairedFile JsonFixer::json_repair_file(const fs::path& path) {
    std::string text;
    std::optional<repair::ModeAndOwner> mode_and_owner;
    if (const auto failure = repair::read_utf8_text(path, text, &mode_and_owner)) {
        log_read_failure(path, *failure);
        return {};
    }
    std::string repaired_text;
    repaired_text.reserve(text.size() + text.size() / 32 + 4096);
    const std::int64_t changes = rule_loop().run(text, repaired_text);
    std::string().swap(text);
    fs::path repaired = get_new_filename(path);
    if (const auto failure = repair::write_new_file(repaired, repaired_text, mode_and_owner)) {
        log_write_failure(repaired, *failure);
        return {};
    }
    return {std::move(repaired), changes};
}

std::optional<repair::Lines> JsonFixer::read_file_content(const fs::path& path) {
    repair::Lines lines;
    if (const auto failure = repair::read_lines(path, lines)) {
        log_read_failure(path, *failure);
        return std::nullopt;
    }
    return lines;
}

bool JsonFixer::write_file_content(const fs::path& path, const repair::Lines& lines) {
    if (const auto failure = repair::write_lines(path, lines)) {
        log_write_failure(path, *failure);
        return false;
    }
    return true;
}

void JsonFixer::log_read_failure(const fs::path& path, std::string_view failure) {
    logger_->error(fmt::format("cannot read file: \"{}\"\n{}", path_text(path), failure));
}

void JsonFixer::log_write_failure(const fs::path& path, std::string_view failure) {
    logger_->error(fmt::format("cannot write content to file: \"{}\"\n{}", path_text(path), failure));
}

std::int64_t JsonFixer::json_repair_content(repair::Lines& lines) { return rule_loop().run(lines); }

// Built per call, so that the names are resolved once per file and a name
// without a rule fails only when the loop gets to it.
repair::RuleLoop JsonFixer::rule_loop() const {
    return repair::RuleLoop(rule_names_, [this](std::string_view rule, std::string_view old_text,
                                                std::string_view new_text, std::int64_t change) {
        show_json_differences(rule, old_text, new_text, change);
    });
}

fs::path JsonFixer::get_new_filename(const fs::path& path) const {
    fs::path candidate = path;
    candidate += ".repaired";
    for (unsigned counter = 1; repair::entry_exists(candidate); ++counter) {
        candidate = path;
        candidate += fmt::format(".repaired-{}", counter);
    }
    return candidate;
}

bool JsonFixer::remove_file(const fs::path& path) {
    std::error_code ec;
    if (fs::remove(path, ec)) return true;
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    logger_->error(fmt::format("error, cannot remove file \"{}\",\n{}", path_text(path), repair::describe_error(ec, path)));
    return false;
}

void JsonFixer::show_json_differences(std::string_view rule, std::string_view old_text, std::string_view new_text,
                                      std::int64_t change) const {
    if (!logger_->enabled_for(DEBUG9)) return;
    debug9(*logger_, fmt::format("json_repair_content:\n\t{}:CHANGED CONTENT: {} bytes\n\t IN:\n{}\n\tOUT:\n{}", rule,
                                 change, old_text, new_text));
}

}  // namespace kfk
