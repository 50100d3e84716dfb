#include "conversion/readability_check.hpp"

#include "conversion/run_parser.hpp"
#include "core/console.hpp"
#include "core/json_reader.hpp"
#include "core/log.hpp"

namespace kfk {

ReadabilityResult check_json_files(const std::vector<std::filesystem::path>& json_list) {
    ReadabilityResult result;
    JsonFileReader reader;
    for (const auto& path : json_list) {
        say("Pr\xC3\xBC" "fe JSON-Datei: " + path.string());
        const ReadResult read = reader.check(path);
        if (read.outcome == ReadOutcome::open_failed) {
            result.errors.push_back(path.string() + "\n\t" + read.error);
            continue;
        }
        log::info("Verarbeite JSON-Datei: " + path.string());
        if (read.outcome == ReadOutcome::read_failed) {
            result.errors.push_back(path.string() + "\n\t" + read.error);
            continue;
        }
        if (read.outcome == ReadOutcome::invalid_json) {
            say("DEBUG: EXCEPTION: JSON: " + read.error);
            invalid_json_error("Einlesen der JSON-Datei ist fehlgeschlagen." + path.string());
            log::warning("Einlesen der JSON-Datei ist fehlgeschlagen." + path.string());
            result.status = false;
            result.errors.clear();
            result.message = "Ein JSON-Ausnahmefehler verhindert das Lesen der Datei: " + path.string() +
                             "\n Bitte JSON-Datei pr\xC3\xBC" "fen/reparieren oder f\xC3\xBCr den Moment deaktivieren.";
            return result;
        }
    }
    if (!result.errors.empty()) {
        result.status = false;
        return result;
    }
    result.message = std::string(ALL_FILES_READABLE);
    return result;
}

}  // namespace kfk
