/*
 * Runs the conversion worker with engine functions replaced by stubs and compares the lines it
 * reports, in order, with the expected ones. A test fills job, swaps single functions of engine
 * and calls run(); seen then holds entries such as "warn|text", which are compared with the shared
 * blocks START, CONVERTED and END joined with the test's own lines. The worker posts its reports
 * as calls in queue, and replaying them fills seen. Both keep their contents between runs, so a
 * test that runs more than once clears them before it compares again.
 */
#include "wizard/jp_convert.hpp"

#include <array>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <stdexcept>
#include <string>

#include "core/console.hpp"
#include "core/path_text.hpp"
#include "validation/rules.hpp"
#include "support/test_support.hpp"
#include "worker_run.hpp"

namespace kfk::wizard {
namespace {

// The plain run, without a filter or signature check. The parser gets the base folder /out, while
// the completeness check gets /out/CSVs, the set inside it.
TEST_F(Worker_Run, ConvertOnlyReportsEveryStepInOrder) {
    run();
    EXPECT_EQ(seen, join({START, CONVERTED, END}));
    ASSERT_EQ(parser_calls.size(), 1U);
    EXPECT_EQ(parser_calls[0].json_list, job.json_todo);
    EXPECT_EQ(parser_calls[0].csv_dir, fs::path("/out"));
    EXPECT_FALSE(parser_calls[0].fiscalauditcheck);
    EXPECT_EQ(checks, Lines{native("/out/CSVs")});
    EXPECT_TRUE(sub_calls.empty());
}

TEST_F(Worker_Run, FiltersByZNumberOrDateAndChecksTheSubset) {
    struct Case {
        int filter;
        std::string line;
        std::string mode, n1, n2;
    };
    using namespace std::chrono;
    const auto day = [](int y, unsigned m, unsigned d) { return local_days{year{y} / m / d}; };
    // Both ranges are filled for both cases, so selected_filter alone decides which one is used.
    job.filter_zno_start = "12";
    job.filter_zno_end = "15";
    job.filter_date_start = day(2024, 3, 1);
    // The end of the range is the last second of its day, 23:59:59, and still has to be shown and
    // passed on as 31 December.
    job.filter_date_end = day(2024, 12, 31) + hours(23) + minutes(59) + seconds(59);
    // The date is written in two forms: 01.03.2024 in the line for the user, 01/03/2024 in the
    // arguments for the filter engine.
    for (const Case& c : {Case{1, "Filterung wurde gestartet, Filter von Z-Nr. 12 bis Z-Nr. 15 ...\n", "ZNR", "12", "15"},
                          Case{2, "Filterung wurde gestartet, Filter nach Datum von 01.03.2024 bis 31.12.2024 ...\n",
                               "Date", "01/03/2024", "31/12/2024"}}) {
        SCOPED_TRACE(c.filter);
        // checks and sub_calls are cleared as well, because each pass expects exactly one filter
        // call and two checks.
        seen.clear();
        queue.clear();
        checks.clear();
        sub_calls.clear();
        job.selected_filter = c.filter;
        run();
        // The filter engine is given /f and the subset ends up in /f/x; the messages and the
        // second check have to use that resulting folder.
        const Lines filtered = {"info|" + c.line,
                                "success|Filterung erfolgreich abgeschlossen!\nAlle gefilterten CSV-Dateien wurden "
                                "erstellt in: " + native("/f/x") + "\n",
                                "info|Prüfe gefilterte CSV-Dateien ...\n", "warn|Alles vollständig.\n"};
        EXPECT_EQ(seen, join({START, CONVERTED, filtered, END}));
        ASSERT_EQ(sub_calls.size(), 1U);
        EXPECT_EQ(sub_calls[0].csv_in_dir, fs::path("/out/CSVs"));
        EXPECT_EQ(sub_calls[0].filter_mode, c.mode);
        EXPECT_EQ(sub_calls[0].n1, c.n1);
        EXPECT_EQ(sub_calls[0].n2, c.n2);
        EXPECT_EQ(sub_calls[0].csv_out_dir, fs::path("/f"));
        // First the full set, then the subset. The " sub" suffix marks the check that was told it
        // is looking at a filtered set.
        EXPECT_EQ(checks, (Lines{native("/out/CSVs"), native("/f/x") + " sub"}));
    }
}

// One invalid signature makes the line an error even when others could not be checked: the counts
// 3, 1, 2 give "error", and 3, 0, 2 give "warn".
TEST_F(Worker_Run, TseCheckGivesOneStatusLineColouredByItsWorstVerdict) {
    struct Case {
        std::array<std::size_t, 3> counts;  // valid, invalid, not checkable
        const char* mode;
    };
    // Collected over all passes and never cleared, so that the end of the test can show that the
    // last two runs added no call.
    std::vector<std::vector<fs::path>> calls;
    for (const Case& c : {Case{{5, 0, 0}, "success"}, Case{{3, 0, 2}, "warn"}, Case{{3, 1, 2}, "error"}}) {
        seen.clear();
        queue.clear();
        // The log path is built from the parent of the set: /out/CSVs gives
        // /out/_TSE-Pruefung.log. The stub reads c by reference, so it serves only its own pass of
        // the loop.
        engine.verify_tse = [&](const std::vector<fs::path>& files, const fs::path& csv_set) {
            calls.push_back(files);
            tse::LoggedCheck check;
            check.result.counts = c.counts;
            check.log_file = csv_set.parent_path() / "_TSE-Pruefung.log";
            return check;
        };
        job.verify_tse = true;
        run();
        const std::string line = "TSE-Prüfung: " + std::to_string(c.counts[0]) + " Signatur(en) gültig, " +
                                 std::to_string(c.counts[1]) + " ungültig, " + std::to_string(c.counts[2]) +
                                 " nicht prüfbar. Vollständige Liste: " + native("/out/_TSE-Pruefung.log") + "\n";
        EXPECT_EQ(seen, join({START, CONVERTED, {"info|TSE-Signaturen werden geprüft ...\n", c.mode + ("|" + line)},
                              END}));
    }
    EXPECT_EQ(calls.size(), 3U);
    // Unticked, or after a failed conversion, nothing is checked.
    job.verify_tse = false;
    // Two runs without a check: the first has the option off, the second has it on but a parser
    // that reports failure. The count stays at 3 only if both conditions are respected.
    run();
    job.verify_tse = true;
    engine.run_parser = [](const RunParserArgs&) { return RunResult{false, "Datei kaputt", native("/out/CSVs")}; };
    run();
    EXPECT_EQ(calls.size(), 3U);
}

// No filtered set from an older set or a partial one: after a failed
// conversion the filter is skipped, and the red line names the unfinished
// set the run left (or says there is none).
TEST_F(Worker_Run, FailedConversionSkipsTheFilterAndNamesTheUnfinishedSet) {
    // Real folders are needed here, because the outcome depends on what exists on disk: the
    // unfinished set, its log and an earlier CSVs folder.
    test::TempDir tmp;
    const fs::path partial = tmp / "CSVs.unvollstaendig-20260101-120000";
    fs::create_directories(partial);
    test::write_file(partial / "_Parsing.log", "x\n");
    job.csv_outdir = tmp.path();
    job.selected_filter = filter_zno;
    job.filter_zno_start = "1";
    job.filter_zno_end = "2";
    engine.run_parser = [&](const RunParserArgs&) { return RunResult{false, "Datei kaputt", partial}; };
    run();
    const std::string incomplete = "error|Der Satz in " + partial.string() +
                                   " ist unvollständig und darf nicht weitergegeben werden. In " +
                                   (tmp / "CSVs").string() + " gab es keinen vorherigen Export.\n";
    Lines end = END;
    // The closing entry has the form "done|folder|log". After a failure it points at the
    // unfinished set and the _Parsing.log inside it, so only this last element of END is replaced.
    end.back() = "done|" + partial.string() + "|" + (partial / "_Parsing.log").string();
    EXPECT_EQ(seen, join({START, {"error|" + PROBLEM + "Datei kaputt\n", incomplete, FILTER_SKIPPED}, end}));
    EXPECT_TRUE(sub_calls.empty());
    EXPECT_TRUE(checks.empty());

    // A run that threw names no set; a folder that is new below the base is the one it left.
    seen.clear();
    queue.clear();
    // The partial folder from the first run is still there. The line has to name this one, which
    // appears during the run, and not the older neighbour.
    const fs::path thrown = tmp / "CSVs.unvollstaendig-20260101-130000";
    engine.run_parser = [&](const RunParserArgs&) -> RunResult {
        fs::create_directories(thrown);
        throw std::runtime_error("Platte voll");
    };
    run();
    // Guards the access to element 6, which is the line after START and the three error lines of a
    // run that threw.
    ASSERT_GE(seen.size(), 7U);
    EXPECT_EQ(seen[6], "error|Der Satz in " + thrown.string() +
                           " ist unvollständig und darf nicht weitergegeben werden. In " + (tmp / "CSVs").string() +
                           " gab es keinen vorherigen Export.\n");

    // With a set in place, the line says that its tables are unchanged.
    seen.clear();
    queue.clear();
    fs::create_directories(tmp / "CSVs");
    // The stub creates this folder again during the next run. If it were left in place it would
    // exist before the run and no longer count as new.
    fs::remove_all(thrown);
    run();
    ASSERT_GE(seen.size(), 7U);
    EXPECT_EQ(seen[6], "error|Der Satz in " + thrown.string() +
                           " ist unvollständig und darf nicht weitergegeben werden. Die Tabellen in " +
                           (tmp / "CSVs").string() + " sind unverändert.\n");
}

// An exception from an engine function must not end the worker early. It becomes two error lines,
// one naming the step and one carrying the exception's text, and END still follows.
TEST_F(Worker_Run, UnexpectedFailuresBecomeErrorLinesAndTheRunStillEnds) {
    engine.run_parser = [](const RunParserArgs&) -> RunResult { throw std::runtime_error("Objekt fehlt"); };
    job.selected_filter = filter_zno;
    job.filter_zno_start = "1";
    job.filter_zno_end = "2";
    run();
    EXPECT_EQ(seen, join({START,
                          {"error|Unerwarteter Laufzeitfehler bei parser_console.run_parser, wenden Sie sich an den "
                           "Support!\n",
                           "error|Laufzeitfehlermeldung:\nObjekt fehlt\n", "error|" + PROBLEM + "\n", NO_SET,
                           FILTER_SKIPPED},
                          END}));
    EXPECT_TRUE(sub_calls.empty());

    seen.clear();
    queue.clear();
    job.selected_filter = no_filter;
    engine.run_parser = [](const RunParserArgs&) { return RunResult{true, "", native("/out/CSVs")}; };
    // The conversion itself succeeded, so its first two lines remain. Only the third line of that
    // block, the result of the completeness check, gives way to the error.
    engine.check_csvs = [](const fs::path&, bool) -> std::string { throw std::runtime_error("CSV fehlt"); };
    run();
    EXPECT_EQ(seen, join({START,
                          {CONVERTED[0], CONVERTED[1],
                           "error|Unerwarteter Laufzeitfehler bei parser_console.check_csvs, wenden Sie sich an den "
                           "Support!\n",
                           "error|Laufzeitfehlermeldung:\nCSV fehlt\n"},
                          END}));
}

// Mode 7 is neither "no filter" nor one of the two filters. The conversion is still completed and
// reported; the number is named in the message and the filter engine is not called.
TEST_F(Worker_Run, InvalidFilterModeIsReportedWithoutCall) {
    job.selected_filter = 7;
    run();
    EXPECT_EQ(seen, join({START, CONVERTED,
                          {"error|Unerwarteter Laufzeitfehler, ungültiger Filtermodus \"7\" genutzt, wenden Sie "
                           "sich an den Support!\n",
                           "error|" + FILTER_PROBLEM + "\n"},
                          END}));
    EXPECT_TRUE(sub_calls.empty());
}

TEST_F(Worker_Run, BrokenFilesFollowTheEndMessage) {
    // The names contain a space and a semicolon, and each file still has to come out whole on a
    // line of its own.
    job.json_broken = {"/in/kaputt 1.json", "/in/kaputt;2.json"};
    run();
    EXPECT_EQ(seen, join({START, CONVERTED, END,
                          {"error|Die folgenden Datei(en) sind beschädigt und nicht lesbar!\n",
                           "error|Die defekten Datei(en) wurden nicht konvertiert, wenden Sie sich an den Support!\n",
                           "error|Die konvertierten CSV-Dateien sind unvollständig, da der Inhalt der defekten "
                           "JSON-Dateien fehlt!\n",
                           "error|/in/kaputt 1.json\n", "error|/in/kaputt;2.json\n"}}));
}


// The last lines: the validation's verdict, the log's counts, the end, then
// the broken files.
TEST_F(Worker_Run, ValidationResultComesBeforeTheCountsInTheColourOfItsVerdict) {
    job.json_broken = {"/in/kaputt.json"};
    validation::ValidationResult result;
    // Large enough to show the grouping of digits: 1234567 is printed as 1.234.567.
    result.rows = 1234567;
    result.report_file = native("/out/_Validierung.log");
    // The stub returns the captured result afresh on each call, so changing its warnings, errors
    // or rules below is enough to set up the next run.
    engine.validate = [&](const fs::path& dir) {
        EXPECT_EQ(dir, fs::path("/out/CSVs"));
        return result;
    };
    const Lines broken = {"error|Die folgenden Datei(en) sind beschädigt und nicht lesbar!\n",
                          "error|Die defekten Datei(en) wurden nicht konvertiert, wenden Sie sich an den Support!\n",
                          "error|Die konvertierten CSV-Dateien sind unvollständig, da der Inhalt der defekten "
                          "JSON-Dateien fehlt!\n",
                          "error|/in/kaputt.json\n"};
    result.warnings = 1;
    run();
    EXPECT_EQ(seen, join({START, CONVERTED,
                          {"warn|Export entspricht index.xml (1.234.567 Zeilen geprüft), 1 Warnung(en)\n"
                           "Vollständiger Bericht: " + native("/out/_Validierung.log") + "\n"},
                          END, broken}));

    // Errors of DSFinV-K's links and content only, then one against index.xml.
    seen.clear();
    queue.clear();
    // Only the total is raised and no rule has a count. Errors that belong to none of the
    // index.xml rules leave the statement that the export matches index.xml in place.
    result.errors = 3;
    run();
    EXPECT_EQ(seen, join({START, CONVERTED,
                          {"error|Export entspricht index.xml, verletzt aber Regeln der DSFinV-K: 3 Fehler, 1 "
                           "Warnung(en) (1.234.567 Zeilen geprüft)\n"
                           "Vollständiger Bericht: " + native("/out/_Validierung.log") + "\n"},
                          END, broken}));
    seen.clear();
    queue.clear();
    // A single hit on an index.xml rule changes the verdict to a violation of index.xml. The total
    // stays at 3, since errors and the counts per rule are separate fields.
    result.rules[static_cast<std::size_t>(validation::Rule::field_count)].count = 1;
    run();
    EXPECT_EQ(seen, join({START, CONVERTED,
                          {"error|Export verletzt index.xml: 3 Fehler, 1 Warnung(en) (1.234.567 Zeilen geprüft)\n"
                           "Vollständiger Bericht: " + native("/out/_Validierung.log") + "\n"},
                          END, broken}));

    // No set, no validation; a failing one is reported, the run still ends.
    seen.clear();
    queue.clear();
    // The validation stub is still installed, so a call would show up as an extra line in the
    // comparison.
    engine.run_parser = [](const RunParserArgs&) { return RunResult{false, "Datei kaputt", native("/out/CSVs")}; };
    run();
    EXPECT_EQ(seen, join({START, {"error|" + PROBLEM + "Datei kaputt\n", NO_SET}, END, broken}));
    seen.clear();
    queue.clear();
    job.json_broken.clear();
    engine.run_parser = [](const RunParserArgs&) { return RunResult{true, "", native("/out/CSVs")}; };
    engine.validate = [](const fs::path&) -> validation::ValidationResult { throw std::runtime_error("kein Platz"); };
    run();
    EXPECT_EQ(seen, join({START, CONVERTED,
                          {"error|Unerwarteter Laufzeitfehler bei der Prüfung gegen index.xml, wenden Sie sich an "
                           "den Support!\n",
                           "error|Laufzeitfehlermeldung:\nkein Platz\n"},
                          END}));
}

// The engine gets the flag and the progress callback; the page learns of
// each written file, in order, before the run's later lines.
TEST_F(Worker_Run, ProgressIsPostedPerWrittenFileAndTheCancelReachesTheEngine) {
    job.json_todo = {"/in/a.json", "/in/b.json"};
    // The callback gets an index that starts at 0 and a full path; the page is shown 1/2 and
    // a.json, a position that starts at 1 and the bare file name.
    engine.run_parser = [](const RunParserArgs& a) {
        for (std::size_t i = 0; i < a.json_list.size(); ++i) a.on_file_written(i, a.json_list[i]);
        return RunResult{true, "", a.csv_dir / "CSVs"};
    };
    run();
    EXPECT_EQ(seen, join({START, {"progress|1/2|a.json", "progress|2/2|b.json"}, CONVERTED, END}));

    // Held until the page asks to stop; the engine then ends as a cancelled run.
    seen.clear();
    queue.clear();
    job.selected_filter = filter_zno;
    engine.run_parser = [](const RunParserArgs& a) {
        while (!a.cancel->load()) std::this_thread::yield();
        return RunResult{false, "Die Konvertierung wurde vom Benutzer abgebrochen: 0 von 2 Dateien sind konvertiert.",
                         a.csv_dir / "CSVs"};
    };
    {
        // Built directly instead of through run(), because the request has to arrive before
        // join(). Either order works: if the flag is set before the stub starts, its loop ends at
        // once.
        JP_Convert worker(job, bus, engine);
        worker.request_Cancel();
        // The thread has to be finished before cancelled and queue are read here, as the worker
        // may still be changing them until then.
        worker.join();
        EXPECT_TRUE(worker.cancelled);
    }
    // Replays the posted calls on the test's own thread; only this puts the lines into seen.
    for (auto& call : queue) call();
    // A cancelled run is shown as a warning with the engine's own sentence, without the PROBLEM
    // text that precedes a failure. The filter is skipped all the same.
    EXPECT_EQ(seen, join({START,
                          {"warn|Die Konvertierung wurde vom Benutzer abgebrochen: 0 von 2 Dateien sind "
                           "konvertiert.\n",
                           NO_SET, FILTER_SKIPPED},
                          END}));
    EXPECT_TRUE(sub_calls.empty());
}

TEST_F(Worker_Run, AFilterThatMatchedNothingSaysSo) {
    job.selected_filter = filter_zno;
    job.filter_zno_start = "900";
    job.filter_zno_end = "901";
    std::size_t closings = 0;
    // Counting takes place in the subset's folder, not in the full set. The variable is captured
    // by reference, so the second run sees the new value.
    engine.count_closings = [&](const fs::path& dir) {
        EXPECT_EQ(dir, fs::path("/f/x"));
        return closings;
    };
    const Lines filtered = {"info|Filterung wurde gestartet, Filter von Z-Nr. 900 bis Z-Nr. 901 ...\n",
                            "success|Filterung erfolgreich abgeschlossen!\nAlle gefilterten CSV-Dateien wurden "
                            "erstellt in: " + native("/f/x") + "\n",
                            "info|Prüfe gefilterte CSV-Dateien ...\n", "warn|Alles vollständig.\n"};
    run();
    EXPECT_EQ(seen, join({START, CONVERTED, filtered,
                          {"warn|Kein Kassenabschluss liegt im gewählten Bereich, der gefilterte Satz enthält nur "
                           "Kopfzeilen.\n"},
                          END}));
    seen.clear();
    queue.clear();
    // With a count other than zero the extra warning disappears and the rest of the output stays
    // the same.
    closings = 2;
    run();
    EXPECT_EQ(seen, join({START, CONVERTED, filtered, END}));
}


// The counts follow the levels the run logged at, records without a level
// prefix included, and name the replaced totals.
TEST_F(Worker_Run, LogCountsNameWarningsErrorsAndReplacedTotals) {
    // The log calls are stored as functions, so that they can be issued from inside the engine
    // stub while the run is in progress.
    struct Case {
        std::function<void()> logs;
        std::string line;
    };
    const std::vector<Case> cases = {
        {[] {
             // Both records count as warnings, with or without the "WARNING:" text. Only the first
             // reports a replaced total, which gives 2 warnings and 1 replaced sum.
             log::warning("WARNING: Will replace reported full amount with recalculated full amount to avoid mismatch.");
             log::warning("vat_totals_dict: {}");
         },
         "warn|Protokoll: 2 Warnungen, 0 Fehler.\n1 gemeldete Summe wurde durch die nachgerechnete ersetzt.\n"},
        {[] {
             // A critical record counts as an error and turns the whole line red. The info record
             // is left out, and without a replaced total there is no second sentence.
             log::warning("subitem field missing id");
             log::critical("ERROR: Export abgebrochen");
             log::info("INFO: below the level, not counted");
         },
         "error|Protokoll: 1 Warnung, 1 Fehler.\n"},
    };
    // A repair engine made by an earlier test may have set the root log to
    // errors only; the warnings must count whatever ran before.
    struct LevelKept {
        // The destructor puts the old level back even when the ASSERT below leaves the test early,
        // so later tests find the root log as it was.
        int before = log::root().level();
        LevelKept() { log::root().set_level(log::WARNING); }
        ~LevelKept() { log::root().set_level(before); }
    } const level_kept;
    for (const Case& c : cases) {
        seen.clear();
        queue.clear();
        engine.run_parser = [&](const RunParserArgs& a) {
            c.logs();
            return RunResult{true, "", a.csv_dir / "CSVs"};
        };
        run();
        // The count line is the first line of END and differs from case to case, so the test
        // checks the length and then this one element instead of comparing the whole block.
        ASSERT_EQ(seen.size(), START.size() + CONVERTED.size() + END.size());
        EXPECT_EQ(seen[START.size() + CONVERTED.size()], c.line);
    }
}

}  // namespace
}  // namespace kfk::wizard
