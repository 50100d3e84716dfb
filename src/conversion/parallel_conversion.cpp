// The closings of a run converted on every usable core and written in list
// order, exactly as one thread writes them.
#include <functional>
#include <optional>

#include <fmt/format.h>

#include "closing_conversion.hpp"
#include "conversion/read_failure_texts.hpp"
#include "core/console.hpp"
#include "core/ordered_work.hpp"
#include "core/step_hook.hpp"
#include "run_parts.hpp"

namespace kfk::run_parts {

namespace fs = std::filesystem;

namespace {

// A fault in a value learns its file and place here, the one spot where both
// the file and its document are known (the document ends with this call).
void convert_closing_located(RunState& run, json::Document& document, const fs::path& path) {
    try {
        convert_closing(run, document, path);
    } catch (json::ValueFault& fault) {
        locate_fault(fault, {&path, &document.root()});
        throw;
    }
}

RunResult cancelled_run(std::size_t written, std::size_t total, const fs::path& work) {
    return {false,
            fmt::format("{}: {} von {} Dateien sind konvertiert.", RUN_CANCELLED_MESSAGE, written, total),
            work};
}

RunResult read_failure(ReadOutcome outcome, const fs::path& path, const fs::path& work) {
    const std::string message = outcome == ReadOutcome::read_failed
                                    ? std::string(READ_FAILED_WARNING) + path.string() + std::string(PLEASE_CHECK)
                                    : std::string(JSON_EXCEPTION) + path.string() + std::string(PLEASE_CHECK);
    return {false, message, work};
}

// Reads and converts one file with the worker's state. A file that cannot be
// opened or converted leaves its exception in the result, with the rows
// written before the fault.
void convert_file(ConversionWorker& worker, const fs::path& path, ConvertedFile& file, bool collect_facts,
                  const ClosingReading* reading) {
    RunState& run = worker.run;
    file.default_before = run.default_pos_id;
    run.closing_set_default_pos_id = false;
    run.facts = collect_facts ? &file.facts : nullptr;
    try {
        at_step("closing:" + path.filename().string());
        say("Verarbeite JSON-Datei: " + path.string());
        ReadResult read = worker.reader->read_transient(path);
        file.outcome = read.outcome;
        file.read_error = std::move(read.error);
        if (read.outcome == ReadOutcome::open_failed) throw std::runtime_error(file.read_error);
        if (collect_facts) note_input_file(file.facts, path, read.bytes);
        log::info("INFO: Verarbeite JSON-Datei: " + path.string());
        if (read.outcome != ReadOutcome::ok) log::warning(std::string(READ_FAILED_WARNING) + path.string());
        else {
            // Read before the conversion, which may leave the document changed.
            if (reading) file.read_more = reading->read(read.document.root(), path);
            convert_closing_located(run, read.document, path);
        }
    } catch (...) {
        file.failure = std::current_exception();
    }
    run.facts = nullptr;
    file.set_default = run.closing_set_default_pos_id;
    file.default_after = run.default_pos_id;
    file.rows.swap(worker.rows);
}

}  // namespace

// Converts the files on `jobs` threads and writes their rows, console lines
// and log records in list order, exactly as one thread would. The one thing
// a closing takes from those before it is the terminal default (the register
// id of the last closing that had one): a closing that sets none and was
// converted from a default other than the true one is converted again, in
// order. A file that cannot be read or converted ends the run where it
// stands in the list: the closings before it are written, none after it.
// With `check`, the run also checks every file's readability (see
// CheckInRun): then no fault of a closing is thrown, it stops the conversion.
RunResult convert_into(CsvSet& csv, const fs::path& work, const RunParserArgs& args, CheckInRun* check) {
    const unsigned jobs = args.jobs > 0 ? static_cast<unsigned>(args.jobs) : usable_cores();
    const bool apart = jobs > 1 && args.json_list.size() > 1;
    const bool collect_facts = args.report_facts != nullptr;
    if (args.closing_reading && args.closing_reading->begin) args.closing_reading->begin();
    std::vector<std::unique_ptr<ConversionWorker>> workers;
    for (unsigned w = 0; w < (apart ? jobs : 1u); ++w)
        workers.push_back(std::make_unique<ConversionWorker>(args.fiscalauditcheck, apart ? nullptr : &csv));
    ConversionWorker in_order(args.fiscalauditcheck);  // converts again where the default was wrong
    RowBufferPool spare_rows;
    std::string true_default(DEFAULT_POS_ID_START);
    RunResult result{true, std::string(RUN_SUCCESS_MESSAGE), work};
    // Looked at before a closing is converted and before one is written: a
    // cancelled run ends at a closing boundary, whichever thread notices.
    const auto cancelled = [&] { return args.cancel != nullptr && args.cancel->load(); };

    const std::function<ConvertedFile(std::size_t, unsigned)> produce = [&](std::size_t i, unsigned w) {
        ConvertedFile file;
        if (cancelled()) {
            file.skipped = true;
        } else if (check && !check->converting.load()) {
            ReadResult read = workers[w]->reader->check(args.json_list[i]);
            file.outcome = read.outcome;
            file.read_error = std::move(read.error);
        } else if (!apart && !check) {
            convert_file(*workers[w], args.json_list[i], file, collect_facts, args.closing_reading);
        } else {
            const CaptureScope capture(file.output);
            if (apart) file.rows = spare_rows.take();  // becomes the worker's for its next closing
            convert_file(*workers[w], args.json_list[i], file, collect_facts, args.closing_reading);
        }
        return file;
    };
    // Writes the closing's rows; false when the check in the run finds it
    // unconvertible. Its lines and records are the caller's to put out.
    const auto write_in_order = [&](std::size_t i, ConvertedFile& file) {
        if (!file.set_default && file.default_before != true_default) {
            // Everything before it is out (or held): its lines and records follow.
            in_order.run.default_pos_id = true_default;
            spare_rows.give(std::move(file.rows));
            file = ConvertedFile{};
            std::optional<CaptureScope> capture;
            if (check) capture.emplace(file.output);
            convert_file(in_order, args.json_list[i], file, collect_facts, args.closing_reading);
        }
        if (check && (file.failure || file.outcome != ReadOutcome::ok)) return false;
        csv.write_rows(file.rows);
        if (apart) spare_rows.give(std::move(file.rows));
        return true;
    };
    const auto written = [&](std::size_t i, ConvertedFile& file) {
        true_default = file.default_after;
        if (collect_facts) args.report_facts->closings.push_back(std::move(file.facts));
        if (file.read_more) file.read_more();
        if (args.on_file_written) args.on_file_written(i, args.json_list[i]);
    };
    const std::function<bool(std::size_t, ConvertedFile&)> consume = [&](std::size_t i, ConvertedFile& file) {
        if (file.skipped || cancelled()) {
            result = cancelled_run(i, args.json_list.size(), work);
            return false;
        }
        write_in_order(i, file);
        file.output.replay();
        if (file.failure) std::rethrow_exception(file.failure);
        if (file.outcome != ReadOutcome::ok) {
            result = read_failure(file.outcome, args.json_list[i], work);
            return false;
        }
        written(i, file);
        return true;
    };
    const std::function<bool(std::size_t, ConvertedFile&)> consume_checked = [&](std::size_t i, ConvertedFile& file) {
        check->begun = true;
        if (!check->tally.take(args.json_list[i], file.outcome, file.read_error)) return false;
        if (!check->converting.load()) {
            if (apart) spare_rows.give(std::move(file.rows));
            return true;
        }
        const auto stop = [&] { check->converting.store(false); };
        try {
            if (file.skipped || file.failure || file.outcome != ReadOutcome::ok ||
                !write_in_order(i, file)) {
                stop();
                return true;
            }
            check->held.append(std::move(file.output));
            written(i, file);
            if (check->held.text_bytes() > check->held_limit) stop();
        } catch (const std::exception&) {
            stop();  // the run after the check meets it again and says it there
        }
        return true;
    };
    produce_in_parallel_consume_in_order(args.json_list.size(), apart ? jobs : 1u, produce,
                                         check ? consume_checked : consume);
    if (!check) {
        csv.close();
        return result;
    }
    try {
        csv.close();
    } catch (const std::exception&) {
        check->converting.store(false);
    }
    check->outcome = check->tally.finish();
    return result;
}

}  // namespace kfk::run_parts
