/*
 * Turns the report's plain records into one JSON document by a fixed sequence of writer calls. A
 * single function sets the order of the top-level keys, and small helpers each add their own keys
 * to whatever object or array is open at that moment and close again what they opened. The writer
 * is the only state they share, so the nesting depends entirely on the order of the calls. Two
 * entry points run the same sequence: one collects the text in memory, the other passes the bytes
 * on to a side file and commits it at the end.
 */
#include "report/json_report.hpp"

#include "report/handover.hpp"

#include "json_parts.hpp"
#include "json_writer.hpp"

namespace kfk::report {

namespace {

using W = JsonWriter;

// The cast gives counts one fixed 64-bit type on every platform, whatever type size_t stands for
// there.
std::uint64_t u(std::size_t n) { return static_cast<std::uint64_t>(n); }

// Needs an open object to put its key into. An empty list still writes the key with an empty
// array, so a reader need not test for the key.
void strings(W& w, std::string_view name, const std::vector<std::string>& list) {
    w.key(name).begin_array();
    for (const std::string& s : list) w.value(s);
    w.end_array();
}

// Writes an object without a key, so the caller must have an array open. `closings` changes one
// thing only: whether gaps carry "from_date".
void series(W& w, const SequenceCheck& s, bool closings) {
    w.begin_object();
    w.key("register").value(s.register_id);
    w.key("name").value(s.name);
    w.key("counted").value(s.counted());
    w.key("count").value(u(s.count));
    w.key("not_whole").value(u(s.not_whole));
    w.key("lowest");
    // Without a counted whole number there is no lowest or highest, and null keeps the record's
    // default 0 from being read as a number that was really given.
    if (s.count) w.value(s.lowest);
    else w.null();
    w.key("highest");
    if (s.count) w.value(s.highest);
    else w.null();
    w.key("missing").value(s.missing);
    w.key("gaps").begin_array();
    for (const NumberGap& g : s.gaps) {
        w.begin_object();
        w.key("from").value(g.from);
        w.key("to").value(g.to);
        // Both ends belong to the gap: from 5 to 7 gives 7 - 5 + 1 = 3 missing numbers. size()
        // subtracts unsigned, so a gap across a very wide range does not overflow a signed type.
        w.key("count").value(g.size());
        // Closing numbers go through the writer's z_nr() everywhere in this document, not through
        // value(). A new field with a closing number has to use the same call to come out in the
        // same form.
        w.key("z_nr").z_nr(g.z_nr);
        w.key("date").value(g.date);
        // Only gaps in closing numbers know the day of the closing before them. For receipt
        // numbers and ids the key is left out, so an empty date cannot be taken for a finding.
        if (closings) w.key("from_date").value(g.from_date);
        w.end_object();
    }
    w.end_array();
    w.key("repeats").begin_array();
    for (const RepeatedNumber& r : s.repeats) {
        w.begin_object();
        w.key("number").value(r.number);
        w.key("times").value(u(r.times));
        w.key("z_nr").begin_array();
        for (const std::string& z : r.z_nrs) w.z_nr(z);
        w.end_array();
        // The key is absent, not null, for a repeat that involved no fall inside a closing.
        if (r.fall_from) w.key("fall_from").value(*r.fall_from);
        w.end_object();
    }
    w.end_array();
    w.key("restarts").begin_array();
    for (const Restart& r : s.restarts) {
        w.begin_object();
        w.key("number").value(r.number);
        w.key("previous").value(r.previous);
        w.key("z_nr").z_nr(r.z_nr);
        w.key("date").value(r.date);
        w.end_object();
    }
    w.end_array();
    w.end_object();
}

void series_list(W& w, std::string_view name, const std::vector<SequenceCheck>& list, bool closings) {
    w.key(name).begin_array();
    for (const SequenceCheck& s : list) series(w, s, closings);
    w.end_array();
}

// The three lists differ only in their source and in the flag, which is true for closing numbers
// alone. "not_whole" is an array of single findings at this level, while inside each series the
// same key holds a count.
void numbering(W& w, const ReportData& d) {
    w.key("numbering").begin_object();
    series_list(w, "closing_numbers", d.closing_numbers, true);
    series_list(w, "receipt_numbers", d.receipt_numbers, false);
    series_list(w, "receipt_ids", d.receipt_ids, false);
    w.key("not_whole").begin_array();
    for (const NumberingFinding& f : d.numbering_findings) {
        w.begin_object();
        w.key("what").value(f.what);
        w.key("field").value(f.field);
        w.key("file").value(f.file);
        w.key("z_nr").z_nr(f.z_nr);
        w.key("register").value(f.register_id);
        w.key("bon_id").value(f.transaction_id);
        w.key("value").value(f.value);
        w.end_object();
    }
    w.end_array();
    w.end_object();
}

// Pairs names and values by index, so both lists must be in the same order. The loop ends with the
// shorter one: three rates with two values give two entries, and the third rate is absent instead
// of zero. The names become object keys, so a name listed twice would give a duplicate key.
void amounts_by_name(W& w, std::string_view name, const std::vector<std::string>& names,
                     const std::vector<double>& values) {
    w.key(name).begin_object();
    for (std::size_t i = 0; i < names.size() && i < values.size(); ++i) w.key(names[i]).amount(values[i]);
    w.end_object();
}

// Days and months share one record type whose `day` holds either a full date or "YYYY-MM". The
// caller therefore passes the key that fits, "date" or "month", and all other fields stay the same
// for both.
void period_figures(W& w, std::string_view name, std::string_view key, const ReportData& d,
                    const std::vector<DayFigures>& list) {
    w.key(name).begin_array();
    for (const DayFigures& day : list) {
        w.begin_object();
        w.key(key).value(day.day);
        w.key("closings").value(u(day.closings));
        w.key("receipts").value(u(day.receipts));
        w.key("lines").value(u(day.lines));
        w.key("cancelled").value(u(day.cancelled));
        w.key("training").value(u(day.training));
        w.key("tse_errors").value(u(day.tse_errors));
        // The three lists by rate are all aligned with d.rates and the takings with
        // d.payment_types. Passing the wrong name list would still produce well-formed JSON, but
        // with amounts under the wrong names.
        amounts_by_name(w, "gross_by_rate", d.rates, day.gross_by_rate);
        w.key("gross_total").amount(day.gross_total());
        amounts_by_name(w, "net_by_rate", d.rates, day.net_by_rate);
        amounts_by_name(w, "vat_by_rate", d.rates, day.vat_by_rate);
        amounts_by_name(w, "takings_by_payment", d.payment_types, day.takings_by_payment);
        w.key("takings_total").amount(day.takings_total());
        w.end_object();
    }
    w.end_array();
}

void cash_checks(W& w, const ReportData& d) {
    w.key("cash_checks").begin_array();
    for (const CashCheck& c : d.cash_checks) {
        w.begin_object();
        w.key("z_nr").z_nr(c.z_nr);
        w.key("date").value(c.day);
        w.key("file").value(c.file);
        w.key("reported").amount(c.reported);
        w.key("from_receipts").amount(c.receipts);
        // Receipts minus reported, so a positive figure means the receipts hold more cash than the
        // closing says. Receipts of 120.50 against 120.00 give 0.50; with nothing reported the
        // closing counts as 0 and the difference is the full 120.50.
        w.key("difference").amount(c.difference());
        w.key("differs").value(c.differs());
        w.end_object();
    }
    w.end_array();
}

void replaced(W& w, const ReportData& d) {
    w.key("replaced_totals").begin_array();
    for (const ReplacedTotal& r : d.replaced) {
        w.begin_object();
        w.key("z_nr").z_nr(r.z_nr);
        w.key("date").value(r.day);
        w.key("file").value(r.file);
        w.key("total").value(r.total);
        // An entry carries either the single pair of amounts or the list per currency, never both.
        // A reader has to look for "by_currency" before expecting "reported" and "recalculated"
        // directly in the entry.
        if (r.by_currency.empty()) {
            w.key("reported").amount(r.reported);
            w.key("recalculated").amount(r.recalculated);
        } else {
            w.key("by_currency").begin_array();
            for (const CurrencyAmounts& c : r.by_currency) {
                w.begin_object();
                w.key("currency").value(c.currency);
                w.key("reported").amount(c.reported);
                w.key("recalculated").amount(c.recalculated);
                w.end_object();
            }
            w.end_array();
        }
        w.end_object();
    }
    w.end_array();
}

void skipped(W& w, const ReportData& d) {
    w.key("skipped").begin_array();
    for (const SkippedEntry& s : d.skipped) {
        w.begin_object();
        w.key("kind").value(s.kind);
        w.key("file").value(s.file);
        w.key("z_nr").z_nr(s.z_nr);
        w.key("bon_id").value(s.transaction_id);
        w.key("line").value(s.line_id);
        w.key("reason").value(s.reason);
        w.end_object();
    }
    w.end_array();
}

// Opens no object around its lists, so "left_out" and "repaired" become keys of the object the
// caller has open.
void checked_inputs(W& w, const ReportData& d) {
    w.key("left_out").begin_array();
    for (const LeftOutFile& f : d.left_out) {
        w.begin_object();
        w.key("file").value(f.name);
        w.key("reason").value(f.reason);
        w.end_object();
    }
    w.end_array();
    w.key("repaired").begin_array();
    for (const RepairedFile& r : d.repaired_inputs) {
        w.begin_object();
        // "file" and "sha256" describe the repaired file, the one that was converted. The
        // untouched original has its own two keys, so both digests can be checked separately.
        w.key("file").value(r.repaired.name);
        w.key("sha256").value(r.repaired.sha256);
        w.key("original").value(r.original.name);
        w.key("original_sha256").value(r.original.sha256);
        w.end_object();
    }
    w.end_array();
}

void validation(W& w, const ValidationSection& v) {
    w.key("validation").begin_object();
    w.key("ran").value(v.ran);
    // When the validation did not run, the object holds nothing but "ran": false. Writing the zero
    // counts would look like a run that found no errors.
    if (v.ran) {
        w.key("rows").value(u(v.rows));
        w.key("errors").value(u(v.errors));
        w.key("warnings").value(u(v.warnings));
        w.key("report_file").value(v.report_file);
        w.key("rules").begin_array();
        for (const RuleCount& r : v.rules) {
            w.begin_object();
            w.key("rule").value(r.title);
            w.key("severity").value(r.error ? "error" : "warning");
            w.key("count").value(u(r.count));
            strings(w, "first", r.first);
            w.key("advice").value(r.advice);
            w.end_object();
        }
        w.end_array();
    }
    w.end_object();
}

void tse_export(W& w, const TseExportSection& x) {
    w.key("tse_export").begin_object();
    w.key("ran").value(x.ran);
    // As with the validation, the figures appear only after a real run, so zeros cannot pass for a
    // result.
    if (x.ran) {
        w.key("tars").value(u(x.tars));
        w.key("messages").value(u(x.messages));
        w.key("failing").value(u(x.failing));
        w.key("log_file").value(x.log_file);
        w.key("tses").begin_array();
        for (const TseExportSection::Tse& t : x.tses) {
            w.begin_object();
            w.key("serial").value(t.serial);
            w.key("messages").value(u(t.messages));
            w.key("valid").value(u(t.valid));
            w.key("invalid").value(u(t.invalid));
            w.key("unchecked").value(u(t.unchecked));
            w.key("chain").value(t.chain);
            w.key("in_set").value(t.in_set);
            // A TSE outside the set has no rows to compare with. Its comparison figures are left
            // out, while its message counts and chain are still reported.
            if (t.in_set) {
                w.key("rows").value(u(t.rows));
                w.key("equal").value(u(t.equal));
                w.key("differing").value(u(t.differing));
                w.key("without_log").value(u(t.without_log));
                w.key("logs_without_row").value(u(t.logs_without_row));
                w.key("logs_out_of_scope").value(u(t.logs_out_of_scope));
            }
            w.end_object();
        }
        w.end_array();
        w.key("findings").begin_array();
        for (const std::string& f : x.findings) w.value(f);
        w.end_array();
    }
    w.end_object();
}

void files(W& w, std::string_view name, const std::vector<FileEntry>& list) {
    w.key(name).begin_array();
    for (const FileEntry& f : list) {
        w.begin_object();
        w.key("name").value(f.name);
        w.key("size").value(static_cast<std::uint64_t>(f.size));
        w.key("sha256").value(f.sha256);
        w.end_object();
    }
    w.end_array();
}

void counted_amount(W& w, std::string_view name, const CountedAmount& kind) {
    w.key(name).begin_object();
    w.key("count").value(u(kind.count));
    w.key("gross").amount(kind.gross);
    w.end_object();
}

// Adds five keys to the caller's object: the receipt kinds, terminals, TSE outages, TSE times and
// cash trend.
void receipt_figures(W& w, const ReportData& d) {
    w.key("receipt_kinds").begin_object();
    counted_amount(w, "cancelled", d.kinds.cancelled);
    counted_amount(w, "voids", d.kinds.voids);
    counted_amount(w, "training", d.kinds.training);
    counted_amount(w, "benefits", d.kinds.benefits);
    counted_amount(w, "cancelled_lines", d.kinds.cancelled_lines);
    // Cancelled receipts and voids together as a share of all receipts: 3 cancelled and 2 voids
    // among 200 receipts give 100 * 5 / 200 = 2.5. Cancelled lines stay out because they count
    // lines, not receipts. Without receipts the share is 0, which avoids dividing by zero.
    w.key("storno_share_percent")
        .amount(d.receipts ? 100.0 * static_cast<double>(d.kinds.cancelled.count + d.kinds.voids.count) /
                                 static_cast<double>(d.receipts)
                           : 0.0);
    w.end_object();
    w.key("terminals").begin_array();
    for (const TerminalRow& t : d.terminals) {
        w.begin_object();
        w.key("register").value(t.register_id);
        w.key("terminal").value(t.terminal);
        w.key("receipts").value(u(t.receipts));
        w.key("gross").amount(t.gross);
        w.end_object();
    }
    w.end_array();
    w.key("tse_outages").begin_array();
    for (const DayFigures& day : d.days) {
        // Only days with at least one TSE error are listed, so the array can be empty. The same
        // figure stands for every day as "tse_errors" under "days".
        if (day.tse_errors == 0) continue;
        w.begin_object();
        w.key("date").value(day.day);
        w.key("receipts").value(u(day.tse_errors));
        w.end_object();
    }
    w.end_array();
    w.key("tse_times").begin_object();
    // The tolerance is written along with the figures, so a reader knows the limit that "far" was
    // counted against.
    w.key("tolerance_seconds").value(static_cast<std::int64_t>(TSE_TIME_TOLERANCE_S));
    w.key("far").value(u(d.tse_times.far_apart));
    w.key("largest_seconds").value(d.tse_times.largest_seconds);
    // Holds one receipt per affected closing at most, so the list can be shorter than the count in
    // "far".
    w.key("cases").begin_array();
    for (const TseTimeRow& r : d.tse_times.cases) {
        w.begin_object();
        w.key("file").value(r.file);
        w.key("z_nr").z_nr(r.z_nr);
        w.key("date").value(r.date);
        w.key("bon_id").value(r.transaction_id);
        w.key("seconds").value(r.seconds);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    w.key("cash_trend").begin_array();
    for (const CashTrendPoint& p : d.cash_trend) {
        w.begin_object();
        w.key("register").value(p.register_id);
        w.key("z_nr").z_nr(p.z_nr);
        w.key("date").value(p.date);
        w.key("difference").amount(p.difference);
        w.key("running").amount(p.running);
        w.end_object();
    }
    w.end_array();
}

// The key is written in either case, with null for a file that does not exist. The early return
// keeps the optional from being read when it is empty.
void file_or_null(W& w, std::string_view name, const std::optional<FileEntry>& f) {
    w.key(name);
    if (!f) {
        w.null();
        return;
    }
    w.begin_object();
    w.key("name").value(f->name);
    w.key("size").value(static_cast<std::uint64_t>(f->size));
    w.key("sha256").value(f->sha256);
    w.end_object();
}

// The files are written in the order the digest was taken in. With the rule beside it, a reader
// can rebuild the list text from "files" and compare its SHA-256 with "list_sha256".
void handover(W& w, const HandoverFacts& h) {
    w.key("handover").begin_object();
    files(w, "files", h.files);
    w.key("list_sha256").value(h.list_sha256);
    w.key("rule").value(HANDOVER_RULE);
    file_or_null(w, "log", h.log);
    file_or_null(w, "archive", h.archive);
    w.end_object();
}

// Writes two keys, "master" and "master_ranges". Model, serial and software can change between
// closings, so they appear only in the ranges and not in "master".
void master(W& w, const ReportData& d) {
    w.key("master").begin_object();
    w.key("company").value(d.master.company);
    w.key("location").value(d.master.location);
    w.key("address").value(d.master.address);
    w.key("register").value(d.master.register_id);
    w.key("main_currency").value(d.main_currency);
    w.end_object();
    w.key("master_ranges").begin_array();
    for (const MasterRange& r : d.master_ranges) {
        w.begin_object();
        w.key("register").value(r.register_id);
        w.key("model").value(r.model);
        w.key("serial").value(r.serial);
        w.key("software").value(r.software);
        w.key("location").value(r.location);
        w.key("first_z_nr").z_nr(r.first_z_nr);
        w.key("first_date").value(r.first_date);
        w.key("last_z_nr").z_nr(r.last_z_nr);
        w.key("last_date").value(r.last_date);
        w.key("closings").value(u(r.closings));
        w.end_object();
    }
    w.end_array();
}

// The document into `w`; its long lists are rendered on `threads` threads.
void report_json(W& w, const ReportData& d, unsigned threads) {
    w.begin_object();
    w.key("schema").value(REPORT_JSON_SCHEMA);
    w.key("program").value(d.program_version);
    w.key("created").value(d.created_iso);
    // Assessed once, so the verdict and the reasons below come from the same result and cannot
    // disagree.
    const Assessment a = assess(d);
    w.key("verdict").value(a.verdict == Verdict::green ? "green" : a.verdict == Verdict::yellow ? "yellow" : "red");
    strings(w, "reasons", a.reasons);
    master(w, d);
    w.key("period").begin_object();
    w.key("first_z_nr").z_nr(d.first_z_nr);
    w.key("first_date").value(d.first_date);
    w.key("last_z_nr").z_nr(d.last_z_nr);
    w.key("last_date").value(d.last_date);
    w.end_object();
    w.key("counts").begin_object();
    w.key("closings").value(u(d.closings));
    // `days` has one record per business day, so its size is the number of days with figures, not
    // the span of the calendar.
    w.key("business_days").value(u(d.days.size()));
    w.key("receipts").value(u(d.receipts));
    w.key("lines").value(u(d.lines));
    w.key("cancelled").value(u(d.cancelled));
    w.key("training").value(u(d.training));
    w.end_object();
    strings(w, "rates", d.rates);
    strings(w, "payment_types", d.payment_types);
    period_figures(w, "days", "date", d, d.days);
    period_figures(w, "months", "month", d, d.months);
    cash_checks(w, d);
    receipt_figures(w, d);
    numbering(w, d);
    replaced(w, d);
    skipped(w, d);
    checked_inputs(w, d);
    validation(w, d.validation);
    // The only part that is given the threads; the others are written one after another on the
    // calling thread.
    tse_json(w, d.tse, threads);
    tse_export(w, d.tse_export);
    // The enclosing object keeps these two lists apart from the "files" array inside "handover",
    // which covers only what goes to the auditor.
    w.key("files").begin_object();
    files(w, "inputs", d.inputs);
    files(w, "set", d.set_files);
    w.end_object();
    handover(w, d.handover);
    w.end_object();
}

// A positive number is taken as it is, so 4 stays 4. Zero and negative values both mean the usable
// cores; casting a negative number directly would give a huge thread count.
unsigned threads_for(int jobs) { return jobs > 0 ? static_cast<unsigned>(jobs) : usable_cores(); }

}  // namespace

// A writer made without a sink keeps the text itself, and take() hands it over once the document
// is closed.
std::string render_report_json(const ReportData& d, int jobs) {
    W w;
    report_json(w, d, threads_for(jobs));
    return w.take();
}

// The writer's callback holds a reference to `file`, so `file` must be declared first and outlive
// it. finish() has to come before commit(), so that the document is complete when the file is put
// in place. If rendering or writing throws, commit() is never reached.
void write_report_json(const ReportData& d, const std::filesystem::path& target, int jobs) {
    SideFileWriter file(target);
    W w([&file](std::string_view bytes) { file.write(bytes); });
    report_json(w, d, threads_for(jobs));
    w.finish();
    file.commit();
}

}  // namespace kfk::report
