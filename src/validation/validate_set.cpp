/*
 * Runs the check of a whole export and writes its report. validate_set reads index.xml into a
 * description, reports what is wrong with the description, checks the tables in an order that puts
 * link targets first, looks for unlisted CSV files and closes with a summary. Findings and counts
 * go through one FindingSink into the ValidationResult, and its text buffer is flushed to the
 * report file. Rules that span several tables run only after the last table, since they need the
 * complete index and coverages. The report is committed as the last step, also when the check
 * breaks off with an exception.
 */
#include "validation/validate_set.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "core/german_numbers.hpp"
#include "core/ordered_work.hpp"
#include "core/side_files.hpp"
#include "validation/finding_sink.hpp"
#include "validation/set_description.hpp"
#include "validation/set_file.hpp"
#include "validation/table_check.hpp"
#include "link_checks.hpp"
#include "presence_checks.hpp"
#include "side_by_side.hpp"
#include "sum_checks.hpp"

namespace kfk::validation {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view INDEX_FILE = "index.xml";

}  // namespace

namespace {

std::string grouped(std::size_t n) { return grouped_count(n); }  // German thousands, as every count

// Zero takes the plural as well: 0 gives "0 Warnungen", 1 gives "1 Warnung".
std::string warnings_text(std::size_t n) { return grouped(n) + (n == 1 ? " Warnung" : " Warnungen"); }

// Folds byte by byte, so a letter that takes several bytes in UTF-8 is not folded as one letter.
std::string lower_case(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// External references are reported first, even if the index then turns out to be unusable. After
// that the first fault that leaves no usable index ends the function, so one cause does not draw
// findings about the DTD too.
void check_description(const SetDescription& description, FindingSink& sink) {
    const std::string index(INDEX_FILE);
    for (const ExternalReference& reference : description.external_references)
        add_finding(sink, {.rule = Rule::external_reference, .file = reference.file, .value = reference.uri});
    // A missing index is let through here and reported by the next test; this one is for something
    // that exists but is not a regular file.
    if (description.index_kind != SetFileKind::missing && description.index_kind != SetFileKind::regular) {
        report_not_regular(sink, index, description.index_kind);
        return;
    }
    if (!description.present) {
        add_finding(sink, {.rule = Rule::index_missing, .file = index});
        return;
    }
    if (!description.parse_error.empty()) {
        add_finding(sink, {.rule = Rule::index_malformed, .file = index, .detail = description.parse_error});
        return;
    }
    if (description.dtd_name.empty()) {
        add_finding(sink, {.rule = Rule::dtd_missing, .file = index, .detail = "index.xml nennt keine DTD"});
    } else if (description.dtd_kind != SetFileKind::missing && description.dtd_kind != SetFileKind::regular) {
        report_not_regular(sink, fs::path(description.dtd_name).filename().string(), description.dtd_kind);
    } else if (!description.dtd_present) {
        add_finding(sink, {.rule = Rule::dtd_missing, .file = index, .detail = description.dtd_name});
    }
    // Cuts the messages into one finding per line. The last line needs no newline: "a\nb" gives a
    // and b, and "a\n" gives only a.
    std::string_view messages = description.dtd_errors;
    while (!messages.empty()) {
        const std::size_t end = messages.find('\n');
        add_finding(sink, {.rule = Rule::dtd_invalid, .file = index, .detail = std::string(messages.substr(0, end))});
        messages = end == std::string_view::npos ? std::string_view() : messages.substr(end + 1);
    }
}

// The tables of index.xml, each file once: a table listed again is checked
// once (by its first Table element) and reported as listed twice.
std::vector<const TableDescription*> distinct_tables(const SetDescription& description, FindingSink& sink) {
    std::vector<const TableDescription*> tables;
    // Grows in step with tables, so seen[i] counts the listings of tables[i]; the second loop
    // relies on that.
    std::vector<std::pair<std::string, std::size_t>> seen;  // normal URL, times listed
    for (const TableDescription& table : description.tables) {
        // Normalising makes "./a.csv" and "a.csv" the same table. Case still counts here, unlike
        // in check_unlisted_files.
        std::string url = fs::path(table.url).lexically_normal().string();
        const auto known = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == url; });
        if (known != seen.end()) {
            ++known->second;
            continue;
        }
        seen.emplace_back(std::move(url), 1);
        // The pointers lead into description.tables, which must not change while they are in use.
        tables.push_back(&table);
    }
    // Reported after the count is complete, so a table listed three times gives one finding that
    // says 3, not two findings.
    for (std::size_t i = 0; i < tables.size(); ++i)
        if (seen[i].second > 1)
            add_finding(sink, {.rule = Rule::table_listed_twice,
                               .file = tables[i]->url,
                               .detail = fmt::format("{}-mal aufgeführt, einmal geprüft", seen[i].second)});
    return tables;
}

// The tables others link to come first, so that their keys are known.
std::vector<const TableDescription*> checking_order(const std::vector<const TableDescription*>& tables) {
    // Tables of one role keep their declared order, and so do the remaining ones, which the second
    // loop appends. check_tables relies on the tables of role other standing together at the end.
    std::vector<const TableDescription*> order;
    for (const TableRole role : {TableRole::cashpointclosing, TableRole::vat, TableRole::tse, TableRole::pa,
                                 TableRole::slaves, TableRole::transactions, TableRole::lines})
        for (const TableDescription* table : tables)
            if (role_of(table->url) == role) order.push_back(table);
    for (const TableDescription* table : tables)
        if (std::find(order.begin(), order.end(), table) == order.end()) order.push_back(table);
    return order;
}

// Looks at the files directly in the folder and does not descend. Names are compared in lower
// case, so a file that differs from its listed URL in case only counts as listed.
void check_unlisted_files(const fs::path& folder, const SetDescription& description, FindingSink& sink) {
    std::vector<std::string> listed;
    for (const TableDescription& table : description.tables)
        listed.push_back(lower_case(fs::path(table.url).lexically_normal().string()));
    std::vector<std::string> unlisted;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || lower_case(entry.path().extension().string()) != ".csv") continue;
        if (std::find(listed.begin(), listed.end(), lower_case(name)) == listed.end()) unlisted.push_back(name);
    }
    // directory_iterator gives no fixed order; sorting keeps the report the same from run to run.
    std::sort(unlisted.begin(), unlisted.end());
    for (std::string& name : unlisted) add_finding(sink, {.rule = Rule::csv_not_listed, .file = std::move(name)});
}

// On several threads the large tables after the master tables are cut in
// parts, their lines counted while the master tables are checked.
void check_spread(const fs::path& folder, const std::vector<const TableDescription*>& order,
                  std::vector<const TableDescription*>::const_iterator first_other, LinkIndex& links,
                  Coverages& coverages, FindingSink& sink, const Spread& spread) {
    // Works in three stages: the master tables are checked on this thread while another one
    // numbers the parts of the large tables, then transactions and lines are checked one after the
    // other, and last the tables that only read the index are checked side by side. Each stage
    // needs the keys that the stages before it put into links.
    const auto coverage_of = [&](const TableDescription& table) { return coverages.of(table.url); };
    const auto is_target = [](const TableDescription* table) {
        const TableRole role = role_of(table->url);
        return role == TableRole::transactions || role == TableRole::lines;
    };
    std::vector<SpreadTable> targets;
    std::vector<SpreadTable> others;
    // Tables from first_other on go to others, and transactions and lines before it go to targets.
    // Master tables go to neither list and are checked whole below.
    for (auto table = order.begin(); table != order.end(); ++table)
        if (table >= first_other || is_target(*table))
            (table >= first_other ? others : targets).push_back(spread_table(folder, **table, spread));
    // Pointers are taken only now that both vectors are complete; a later push_back could move the
    // elements and leave the pointers dangling.
    std::vector<SpreadTable*> spread_tables;
    for (std::vector<SpreadTable>* list : {&targets, &others})
        for (SpreadTable& table : *list) spread_tables.push_back(&table);
    {
        // The jthread joins at the end of this block, also when a table check throws, so the
        // numbering is finished before check_target uses the parts. One thread is set aside for
        // the master tables: with 8 threads 7 count, and with 2 one does.
        const std::jthread counting([&] { number_parts(folder, spread_tables, std::max(spread.threads - 1, 1u)); });
        for (auto table = order.begin(); table != first_other; ++table)
            if (!is_target(*table)) check_one_table(folder, **table, links, sink, false, coverage_of(**table));
    }
    // These stay in sequence because lines link to transactions, whose keys must be complete
    // first.
    for (SpreadTable& table : targets) check_target(folder, table, links, sink, spread, coverage_of(*table.table));
    check_side_by_side(folder, others, links, sink, spread, coverage_of);
}

// The tables others link to come one after the other, each adding its keys
// to the index (a large one in parts). The rest only read the index: they
// are checked side by side, and what each found is taken in in their order,
// so the report is the one of a check table after table.
void check_tables(const fs::path& folder, const SetDescription& description, FindingSink& sink,
                  const Spread& spread) {
    // Goes through the tallies in the order of index.xml, before checking_order rearranges the
    // tables.
    for (const TableDescription& table : description.tables) tally_of(sink.result, table.url);
    LinkIndex links;
    Coverages coverages;
    const auto coverage_of = [&](const TableDescription& table) { return coverages.of(table.url); };
    const std::vector<const TableDescription*> order = checking_order(distinct_tables(description, sink));
    // Everything from this position on has the role other, as checking_order puts those tables
    // last. Without any such table it is order.end(), and the loops over the rest do nothing.
    const auto first_other = std::find_if(order.begin(), order.end(), [](const TableDescription* table) {
        return role_of(table->url) == TableRole::other;
    });
    if (spread.threads <= 1) {
        for (const TableDescription* table : order) check_one_table(folder, *table, links, sink, false, coverage_of(*table));
    } else {
        check_spread(folder, order, first_other, links, coverages, sink, spread);
    }
    // From here on each check looks across tables. Moved before the table checks, they would judge
    // an index and coverages that are still filling.
    report_unchecked_links_once(sink);
    check_presence(links, coverages, sink);
    check_receipt_rows(links, coverages, sink);
    check_closings_without_master_data(coverages, sink);
    check_closing_payments(links, coverages.payments, sink);
    check_business_cases_per_vat(links, coverages.tables[3], coverages.receipts_vat, sink);
    report_unchecked_sums(links, {coverages.receipts_vat, coverages.payments, coverages.tables[3]}, sink);
}

// The findings by what they judge: the set against its index.xml, the
// relations between the tables, and the content DSFinV-K defines.
std::string kind_counts(const ValidationResult& result) {
    // Adds up the rule counts by kind and severity. Both arrays are indexed by the numeric value
    // of info.kind, so NAMES has to follow the order of RuleKind, and another kind would need both
    // arrays enlarged.
    struct Count {
        std::size_t errors = 0;
        std::size_t warnings = 0;
    };
    std::array<Count, 3> counts{};
    for (std::size_t r = 0; r < RULE_COUNT; ++r) {
        const RuleInfo& info = rule_info(static_cast<Rule>(r));
        Count& count = counts[static_cast<std::size_t>(info.kind)];
        (info.severity == Severity::error ? count.errors : count.warnings) += result.rules[r].count;
    }
    constexpr std::array<std::string_view, 3> NAMES = {"index.xml", "Verknüpfungen",
                                                       "Inhalt (Pflichtangaben, Summen, Wertelisten)"};
    std::string text;
    for (std::size_t k = 0; k < NAMES.size(); ++k)
        text += fmt::format("{}: {} Fehler, {}\n", NAMES[k], grouped(counts[k].errors), warnings_text(counts[k].warnings));
    // Rows that were left out are mentioned only if there are some, with the singular written out
    // for exactly one.
    if (result.rows_left_out > 0)
        text += fmt::format("{} wegen ihres Aufbaus nicht weiter geprüft\n",
                            result.rows_left_out == 1 ? std::string("1 Zeile")
                                                      : grouped(result.rows_left_out) + " Zeilen");
    return text;
}

}  // namespace

// Prefers a subfolder CSVs if there is one; otherwise the given folder is taken as the set itself,
// without a test that it exists. validate_set makes that test.
fs::path find_set_folder(const fs::path& folder) {
    const fs::path nested = folder / "CSVs";
    return fs::is_directory(nested) ? nested : folder;
}

fs::path validation_report_path(const fs::path& set_folder) {
    return side_file_path(SideFile::validation_log, side_file_place(plain_set_folder(set_folder)));
}

ValidationResult validate_set(const fs::path& set_folder, int jobs) {
    return validate_set(set_folder, jobs, validation_report_path(set_folder));
}

ValidationResult validate_set(const fs::path& set_folder, int jobs, const fs::path& report_file) {
    return validate_set(set_folder, jobs, report_file, TABLE_PART_BYTES);
}

// The other overloads end here, filling in the default report path and part size. The part size is
// a parameter of its own, so a caller can have small files cut into parts too.
ValidationResult validate_set(const fs::path& set_folder, int jobs, const fs::path& report_file,
                              std::uint64_t part_bytes) {
    if (!fs::is_directory(set_folder))
        throw std::runtime_error("Das Verzeichnis des Exports existiert nicht: " + set_folder.string());
    ValidationResult result;
    result.set_folder = set_folder;
    result.report_file = report_file;
    // Refused or not writable before any table is read; whole or absent after.
    SideFileWriter report(result.report_file);
    // The sink refers to result and to report by reference, so both must be declared before it and
    // outlive it.
    FindingSink sink{.result = result, .report = [&report](std::string_view block) { report.write(block); }};
    sink.buffer = fmt::format("Prüfung des Exports {} gegen seine index.xml\n\n", set_folder.string());

    try {
        SetDescription description;
        // Running out of memory is turned into an error that names index.xml, which the bare
        // bad_alloc could not tell.
        try {
            description = read_set_description(set_folder);
        } catch (const std::bad_alloc&) {
            throw std::runtime_error(out_of_memory_text(set_folder / INDEX_FILE));
        }
        check_description(description, sink);
        // Zero or a negative number of jobs means as many threads as there are usable cores.
        const Spread spread{.threads = jobs > 0 ? static_cast<unsigned>(jobs) : usable_cores(),
                            .part_bytes = part_bytes};
        check_tables(set_folder, description, sink, spread);
        // Without a readable description every file would count as unlisted.
        if (description.present && description.parse_error.empty())
            check_unlisted_files(set_folder, description, sink);
    } catch (const std::exception& e) {
        // The findings so far and why the check ended stay in the report.
        // A report that says where and why the check ended is whole too.
        sink.buffer += fmt::format("\nPrüfung abgebrochen: {}\n", e.what());
        // Flush and commit may fail themselves, for instance on a full disk. Their exception is
        // swallowed here so that it cannot replace the one being handled.
        try {
            flush_report(sink);
            report.commit();
        } catch (const std::exception&) {
            // The failure that ended the check is the one to tell.
        }
        // The inner handler has ended by now, so this rethrows the exception that broke off the
        // check, with its original type.
        throw;
    }
    if (result.errors + result.warnings == 0) sink.buffer += "Keine Befunde.\n";
    sink.buffer += '\n';
    // Built only now, when the tallies have their final values. The same text is available to
    // callers through validation_summary.
    sink.buffer += validation_summary(result);
    flush_report(sink);
    // Must follow the last flush, since text still in the sink's buffer would not be in the
    // committed report.
    report.commit();
    return result;
}

// Warnings do not count, and neither do errors about links or content; validation_verdict uses
// this to choose between its last two sentences.
bool breaks_its_index(const ValidationResult& result) {
    for (std::size_t r = 0; r < RULE_COUNT; ++r) {
        const RuleInfo& info = rule_info(static_cast<Rule>(r));
        if (info.kind == RuleKind::index && info.severity == Severity::error && result.rules[r].count > 0) return true;
    }
    return false;
}

// The cases run from best to worst: no findings, warnings only, errors only outside the index
// rules, and errors against index.xml itself. With 0 errors and 3 warnings the second applies and
// ends in "mit 3 Warnungen."
std::string validation_verdict(const ValidationResult& result) {
    const std::string rows = grouped(result.rows);
    if (result.errors == 0 && result.warnings == 0) return fmt::format("Export entspricht index.xml ({} Zeilen geprüft).", rows);
    if (result.errors == 0)
        return fmt::format("Export entspricht index.xml ({} Zeilen geprüft), mit {}.", rows,
                           warnings_text(result.warnings));
    // Links and content are DSFinV-K's rules, which index.xml does not
    // declare: a set that breaks only those still follows its index.xml.
    if (!breaks_its_index(result))
        return fmt::format("Export entspricht index.xml, verletzt aber Regeln der DSFinV-K: {} Fehler, {} ({} Zeilen "
                           "geprüft).",
                           grouped(result.errors), warnings_text(result.warnings), rows);
    return fmt::format("Export verletzt index.xml: {} Fehler, {} ({} Zeilen geprüft).", grouped(result.errors),
                       warnings_text(result.warnings), rows);
}

// Lists the tables with their counts, then each rule that was broken with its first cases and
// advice, then the totals and the verdict. Rules without a finding are skipped.
std::string validation_summary(const ValidationResult& result) {
    std::string text = fmt::format("Prüfung des Exports: {}\n", result.set_folder.string());
    text += fmt::format("{:<28}{:>12}{:>10}{:>11}\n", "Tabelle", "Zeilen", "Fehler", "Warnungen");
    for (const TableTally& table : result.tables)
        text += fmt::format("{:<28}{:>12}{:>10}{:>11}\n", table.file, grouped(table.rows), grouped(table.errors),
                            grouped(table.warnings));
    for (std::size_t r = 0; r < RULE_COUNT; ++r) {
        const RuleTally& tally = result.rules[r];
        if (tally.count == 0) continue;
        const RuleInfo& info = rule_info(static_cast<Rule>(r));
        text += fmt::format("\n{} ({}): {}\n", info.title, info.severity == Severity::error ? "Fehler" : "Warnung",
                            grouped(tally.count));
        for (const Finding& finding : tally.first) text += "  " + describe_case(finding) + '\n';
        // tally.first may hold fewer cases than were counted. With a count of 25 and 10 cases
        // kept, the line says that 15 more exist.
        if (tally.count > tally.first.size())
            text += fmt::format("  ... und {} weitere\n", grouped(tally.count - tally.first.size()));
        text += fmt::format("  Was tun: {}\n", info.advice);
    }
    text += '\n' + kind_counts(result);
    text += validation_verdict(result) + '\n';
    text += fmt::format("Vollständiger Bericht: {}\n", result.report_file.string());
    return text;
}

}  // namespace kfk::validation
