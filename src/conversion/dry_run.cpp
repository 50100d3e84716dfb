/*
 * Tries out the conversion of a single closing without writing a set and puts the reason for a
 * failure into words. The trial reads the file, looks for the mandatory keys and converts,
 * stopping at the first stage that fails and recording it in a ClosingTrial. A second step turns
 * that record into one message. For invalid JSON it reads the file again to look for a non-finite
 * number, which gets a message with its line.
 */
#include "conversion/dry_run.hpp"

#include <array>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "closing_conversion.hpp"
#include "core/output_capture.hpp"
#include "run_parts.hpp"

namespace kfk {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view NOT_A_CLOSING = "keine Kassenabschluss-Datei";
// The placeholders must match the arguments at the fmt::format calls: fmt::runtime moves that
// check from the build to the run, where a missing argument throws.
constexpr std::string_view MISSING_KEYS = "Pflichtangaben des Kassenabschlusses fehlen: {}";
constexpr std::string_view INVALID_NUMBER = "ungültiger Zahlenwert {} in Zeile {}";
constexpr std::string_view NOT_JSON = "für die Konvertierung nicht lesbar (kein gültiges JSON)";
constexpr std::string_view NOT_READABLE = "für die Konvertierung nicht lesbar (kein gültiges UTF-8)";
constexpr std::string_view NOT_OPENED = "kann nicht geöffnet werden: {}";

// Binary mode keeps the bytes unchanged. A file that cannot be opened gives an empty text, in
// which no literal is found, so the general NOT_JSON message results.
std::string whole_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The reader says only that the text is no JSON; the literals it refuses and
// the repair engine lets pass deserve their own name.
std::string invalid_json_reason(const fs::path& path) {
    if (const auto literal = find_non_finite_literal(whole_file(path)))
        return fmt::format(fmt::runtime(INVALID_NUMBER), literal->literal, literal->line);
    return std::string(NOT_JSON);
}

std::string joined(const std::vector<std::string>& keys) {
    std::string text;
    for (const std::string& key : keys) text += (text.empty() ? "" : ", ") + key;
    return text;
}

}  // namespace

std::optional<NonFiniteLiteral> find_non_finite_literal(std::string_view text) {
    constexpr std::array<std::string_view, 3> LITERALS = {"NaN", "Infinity", "-Infinity"};
    std::size_t line = 1;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n') ++line;
        if (in_string) {
            if (c == '\\') ++i;  // an escaped quote does not end the string
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
            continue;
        }
        for (std::string_view literal : LITERALS)
            if (text.substr(i, literal.size()) == literal) return NonFiniteLiteral{std::string(literal), line};
    }
    return std::nullopt;
}

// The read outcome is tested first because the other fields are filled only after a successful
// read.
std::optional<std::string> dry_run_closing(const fs::path& path) {
    const ClosingTrial trial = convert_closing_alone(path);
    switch (trial.outcome) {
        case ReadOutcome::ok: break;
        case ReadOutcome::open_failed: return fmt::format(fmt::runtime(NOT_OPENED), trial.read_error);
        case ReadOutcome::read_failed: return std::string(NOT_READABLE);
        case ReadOutcome::invalid_json: return invalid_json_reason(path);
    }
    if (trial.not_a_closing) return std::string(NOT_A_CLOSING);
    if (!trial.missing_keys.empty()) return fmt::format(fmt::runtime(MISSING_KEYS), joined(trial.missing_keys));
    return trial.failure;
}

// The dry run of one closing (dry_run.hpp): the run's reader, mandatory keys
// and conversion, with rows kept in memory and every line and record dropped.
ClosingTrial convert_closing_alone(const fs::path& path) {
    // The order of these locals matters: dropped outlives the scope that captures into it, and the
    // worker is both made and destroyed while output is still captured.
    ClosingTrial trial;
    CapturedOutput dropped;
    const CaptureScope quiet(dropped);
    run_parts::ConversionWorker worker(false);  // no target: the rows stay in worker.rows
    ReadResult read = worker.reader->read_transient(path);
    trial.outcome = read.outcome;
    trial.read_error = read.error;
    if (read.outcome != ReadOutcome::ok) return trial;
    const json::Value* closing = read.document.is_object() ? read.document.find("cash_point_closing") : nullptr;
    if (!closing || !closing->is_object()) {
        trial.not_a_closing = true;
        return trial;
    }
    // Collects every missing key before giving up, so that one message can name them all.
    for (std::string_view key : MANDATORY_CLOSING_KEYS)
        if (!closing->contains(key)) trial.missing_keys.emplace_back(key);
    if (!trial.missing_keys.empty()) return trial;
    try {
        convert_closing(worker.run, read.document, path);
    } catch (json::ValueFault& fault) {
        // Built inside the handler, while the document that the fault is located in is still
        // alive.
        trial.failure = located_fault_text(fault, {nullptr, &read.document.root()});
    } catch (const std::exception& e) {
        trial.failure = e.what();
    }
    return trial;
}

}  // namespace kfk
