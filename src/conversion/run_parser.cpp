#include "conversion/run_parser.hpp"

#include <ctime>
#include <memory>

#include "conversion/cash_cross_check.hpp"
#include "conversion/closing_state.hpp"
#include "conversion/closing_totals.hpp"
#include "conversion/master_data.hpp"
#include "conversion/receipts.hpp"
#include "core/assets.hpp"
#include "core/console.hpp"
#include "core/csv_set.hpp"
#include "core/json_reader.hpp"
#include "core/log.hpp"
#include "core/render.hpp"
#include "plausibility/recalculation.hpp"
#include "postprocessing/fiscal_audit.hpp"

namespace kfk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view READ_FAILED_WARNING = "WARNING: Einlesen der JSON-Datei ist fehlgeschlagen.";
constexpr std::string_view PLEASE_CHECK = "\n Bitte JSON-Datei pr\xC3\xBC" "fen/reparieren oder f\xC3\xBCr den Moment deaktivieren.";
constexpr std::string_view JSON_EXCEPTION = "Ein JSON-Ausnahmefehler verhindert das Lesen der Datei: ";

std::string local_time_text(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[64];
    const std::size_t n = std::strftime(buf, sizeof buf, format, &local);
    return std::string(buf, n);
}

std::string now_for_log() { return local_time_text(std::string(DATE_TIME_FORMAT).c_str()); }

void attach_parsing_log(const fs::path& output_dir, int verbose) {
    log::Logger& root = log::root();
    root.remove_file_outputs();
    auto file = std::make_shared<log::FileOutput>(output_dir / "_Parsing.log");
    file->open();
    root.add_output(std::move(file));
    root.set_level(log_level_for_verbosity(verbose));
}

std::string normalised_taxonomy_version(const json::Value& version) {
    std::string text = plain_field(version);
    for (std::size_t pos = 0; (pos = text.find("2.00", pos)) != std::string::npos; pos += 5)
        text.replace(pos, 4, "2.0.0");
    return text;
}

constexpr std::string_view MANDATORY_CLOSING_KEYS[] = {"number", "taxonomy_version", "head", "security",
                                                       "cash_statement"};

bool has_mandatory_keys(const json::Value& closing) {
    for (std::string_view key : MANDATORY_CLOSING_KEYS)
        if (!closing.contains(key)) return false;
    return true;
}

// Z_ERSTELLUNG and Z_KASSE_ID of the closing; the register id also becomes the
// run's default terminal id. Without creation_date neither is read, and the
// key columns stay empty rather than repeating an earlier closing's values.
void read_closing_key(RunState& run, ClosingState& st, const fs::path& path) {
    const json::Value& head = st.closing.at("head");
    const json::Value* creation_date = head.find("creation_date");
    if (!creation_date || !head.contains("company")) return;
    st.key.erstellung = fix_string(*creation_date);
    st.plain_key.erstellung = plain(*creation_date);
    try {
        const json::Value& id = head.at_path({"company", "location", "cash_register", "id"});
        st.key.kasse_id = fix_string(id);
        st.plain_key.kasse_id = plain(id);
        run.default_pos_id = plain(id);
    } catch (const std::exception& e) {
        say(std::string("DEBUG: EXCEPTION: 1: ") + describe_closing_error(e, st.origin, &head));
        log::warning("WARNING:Z Kassen Id missing in Jsonfile:  " + path.string());
    }
}

void convert_closing(RunState& run, json::Value& document, const fs::path& path) {
    json::Value& closing = document.at("cash_point_closing");
    if (!has_mandatory_keys(closing)) {
        log::warning("WARNING:cash_point_closing missing values: " + path.string());
        return;
    }
    ClosingState st{closing, {}, {}, {}};
    st.origin = {&path, &document};
    const json::Value& number = closing.at("number");
    st.key.z_nr = fix_string(number);
    st.plain_key.z_nr = plain(number);
    st.taxonomy_version = normalised_taxonomy_version(closing.at("taxonomy_version"));

    check_if_recalculation_of_business_case_and_full_amount_is_required(closing, closing.at("cash_statement"));

    read_closing_key(run, st, path);
    const MasterData master = gather_master_data(run, st);

    write_business_cases(run, st);
    write_cash_per_currency(run, st);
    if (!closing.at_path({"cash_statement", "payment"}).contains("payment_types")) {
        log::info("INFO: No key zahlart in cash_statement['payment']['payment_types'], skipped...");
        return;
    }
    begin_cash_cross_check(run, st);
    write_payment_types(run, st);
    finish_cash_cross_check(st);

    if (const json::Value* transactions = closing.find("transactions")) {
        for (const json::Value& transaction : transactions->as_array()) write_transaction(run, st, transaction);
    }

    say("PRINTING FILES!!!!!!!!!!!!:\n");
    write_stammdatenmodul_csv(run, st, master);
}

}  // namespace

int log_level_for_verbosity(int verbose) noexcept {
    switch (verbose) {
        case 1: return log::CRITICAL;
        case 2: return log::ERROR;
        case 3: return log::WARNING;
        case 4: return log::INFO;
        default: return verbose >= 5 ? log::DEBUG : log::WARNING;
    }
}

void invalid_json_error(std::string_view message) { say(std::string("Fehler: ").append(message)); }

void data_json_error(std::string_view message) { say(std::string("Daten-Fehler: ").append(message)); }

RunResult run_parser(const RunParserArgs& args) {
    const fs::path output_dir = args.csv_dir / "CSVs";
    fs::create_directories(output_dir);
    attach_parsing_log(output_dir, args.verbose);
    log::info("INFO: Gestartet " + now_for_log());

    CsvSet csv(output_dir);
    RunState run{csv};
    run.fiscalauditcheck = args.fiscalauditcheck;
    JsonFileReader reader;

    for (const fs::path& path : args.json_list) {
        say("Verarbeite JSON-Datei: " + path.string());
        ReadResult read = reader.read(path);
        if (read.outcome == ReadOutcome::open_failed) throw std::runtime_error(read.error);
        log::info("INFO: Verarbeite JSON-Datei: " + path.string());
        if (read.outcome != ReadOutcome::ok) {
            log::warning(std::string(READ_FAILED_WARNING) + path.string());
            csv.close();
            const std::string message = read.outcome == ReadOutcome::read_failed
                                            ? std::string(READ_FAILED_WARNING) + path.string() + std::string(PLEASE_CHECK)
                                            : std::string(JSON_EXCEPTION) + path.string() + std::string(PLEASE_CHECK);
            return {false, message, output_dir};
        }
        try {
            convert_closing(run, read.document, path);
        } catch (json::ValueFault& fault) {
            // Only here are both the file and the document known.
            locate_fault(fault, {&path, &read.document.root()});
            throw;
        }
    }

    csv.close();
    copy_assets_to_output(output_dir);
    if (args.fiscalauditcheck) fiscal_audit(output_dir);
    log::info("INFO: Finished parser: " + now_for_log());
    log::root().close_file_outputs();
    return {true, std::string(RUN_SUCCESS_MESSAGE), output_dir};
}

}  // namespace kfk
