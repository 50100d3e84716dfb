// The worker's steps after the conversion on the real engine, a cancel that
// comes after the commit, and what the report hears of the file check.
#include "wizard/jp_convert.hpp"

#include <algorithm>
#include <array>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <stdexcept>
#include <string>

#include "core/console.hpp"
#include "core/path_text.hpp"
#include "support/test_support.hpp"
#include "worker_run.hpp"

namespace kfk::wizard {
namespace {

TEST_F(Worker_Run, RealConversionOfTheExamplesWithZNumberFilter) {
    test::TempDir tmp;
    job.json_todo.clear();
    for (const char* name : {"json_Z0041_2024-03-11.json", "json_Z0042_2024-03-12.json", "json_Z0043_2024-03-13.json"})
        job.json_todo.push_back(test::source_dir() / "examples" / name);
    job.csv_outdir = tmp / "Ausgabe Ü;1";
    fs::create_directories(job.csv_outdir);
    job.csv_filterdir = tmp.path();
    job.selected_filter = filter_zno;
    job.filter_zno_start = "42";
    job.filter_zno_end = "43";
    engine = real_convert_engine();
    set_console_lines_enabled(false);
    run();
    set_console_lines_enabled(true);
    ASSERT_EQ(seen.size(), 23U);
    EXPECT_EQ(seen[3], "progress|1/3|json_Z0041_2024-03-11.json");
    EXPECT_EQ(seen[5], "progress|3/3|json_Z0043_2024-03-13.json");
    seen.erase(seen.begin() + 3, seen.begin() + 6);
    EXPECT_EQ(seen[3], "success|Konvertierung erfolgreich abgeschlossen!\nAlle Dateien erstellt unter: " +
                           (job.csv_outdir / "CSVs").string() + "\n");
    EXPECT_EQ(seen[5].rfind("warn|", 0), 0U);
    EXPECT_EQ(seen[7], "success|Filterung erfolgreich abgeschlossen!\nAlle gefilterten CSV-Dateien wurden erstellt "
                       "in: " + (tmp / "CSVs_Z42-Z43").string() + "\n");
    EXPECT_EQ(seen[9].rfind("warn|", 0), 0U);
    EXPECT_TRUE(fs::exists(job.csv_outdir / "CSVs" / "transactions.csv"));
    EXPECT_TRUE(fs::exists(tmp / "CSVs_Z42-Z43" / "transactions.csv"));
    // The validation of the converted set, then what the log holds, then the end.
    EXPECT_EQ(seen[10], "success|Export entspricht index.xml (306 Zeilen geprüft)\n");
    EXPECT_TRUE(fs::exists(job.csv_outdir / "_Validierung.log"));
    // The filtered set is validated alike, its findings beside it.
    EXPECT_TRUE(seen[11].starts_with("success|Gefilterter Satz: Export entspricht index.xml (")) << seen[11];
    EXPECT_TRUE(fs::exists(tmp / "_Validierung_CSVs_Z42-Z43.log"));
    // The page closes with what the report says: its verdict and reasons as
    // Bericht.json has them, its figures, and the same count of replaced
    // totals (each replaced value of a closing, cash per currency included).
    const std::string facts = test::read_file(job.csv_outdir / "Bericht.json");
    EXPECT_NE(facts.find("\"verdict\": \"yellow\",\n  \"reasons\": [\n"
                         "    \"8 gemeldete Summen wurden durch nachgerechnete ersetzt.\",\n"
                         "    \"1 Abschluss weicht im Barabgleich ab.\"\n  ]"),
              std::string::npos);
    EXPECT_EQ(Lines(seen.begin() + 12, seen.begin() + 15),
              (Lines{"warn|Bericht: Gelb: bitte die Hinweise prüfen\n",
                     "warn|  – 8 gemeldete Summen wurden durch nachgerechnete ersetzt.\n",
                     "warn|  – 1 Abschluss weicht im Barabgleich ab.\n"}));
    EXPECT_NE(facts.find("\"closings\": 3,\n    \"business_days\": 3,\n    \"receipts\": 19,"), std::string::npos);
    EXPECT_TRUE(seen[15].starts_with(
        "info|Konvertiert: 3 Abschlüsse (Z 41 bis Z 43, 11.03.2024 bis 13.03.2024), 19 Belege. Laufzeit: "))
        << seen[15];
    EXPECT_EQ(seen[16], "warn|Ersetzte Summen: 8, Warnungen: 0, Fehler: 0.\n");
    // The log's records are no count of them: four "Will replace" warnings
    // stand for the eight values.
    const std::string log_text = test::read_file(job.csv_outdir / "CSVs" / "_Parsing.log");
    std::size_t replaced = 0;
    for (std::size_t at = 0; (at = log_text.find(" - WARNING: Will replace reported ", at)) != std::string::npos; ++at)
        ++replaced;
    EXPECT_EQ(replaced, 4U);
    EXPECT_EQ(seen[17], "bar|Bearbeitung ist beendet!\n");
    const fs::path set = job.csv_outdir / "CSVs";
    EXPECT_EQ(seen[19], "done|" + set.string() + "|" + (set / "_Parsing.log").string());

    // A range no closing falls into gives a set of header rows, and says so.
    seen.clear();
    queue.clear();
    job.filter_zno_start = "900";
    job.filter_zno_end = "901";
    set_console_lines_enabled(false);
    run();
    set_console_lines_enabled(true);
    EXPECT_NE(std::find(seen.begin(), seen.end(),
                        "warn|Kein Kassenabschluss liegt im gewählten Bereich, der gefilterte Satz enthält nur "
                        "Kopfzeilen.\n"),
              seen.end());
    EXPECT_TRUE(fs::exists(tmp / "CSVs_Z900-Z901" / "cashpointclosing.csv"));
}

// A cancel that comes when the new set is committed is too late for it: the
// filtered export is left out and the checks that describe the set still
// run. A second cancel stops them, and no side file of another run stays
// beside the new set.
TEST_F(Worker_Run, CancelAfterTheCommitStillDescribesTheSetUntilASecondCancel) {
    const test::TempDir temp;
    job.csv_outdir = temp.path();
    job.selected_filter = filter_zno;
    job.verify_tse = true;
    const Lines too_late = {"success|Konvertierung erfolgreich abgeschlossen!\nAlle Dateien erstellt unter: " +
                                path_text(temp.path() / "CSVs") + "\n",
                            "warn|Abbrechen kam zu spät: der neue Export ist vollständig.\n"};
    const Lines stopped = {"warn|Abgebrochen: die weiteren Schritte wurden nicht ausgeführt.\n"};
    struct Case {
        const char* name;
        int cancels;
        std::vector<std::string> steps_run;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases{
        {"one cancel", 1, {"tse", "validation", "report"}, {}},
        {"two cancels", 2, {}, stopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        queue.clear();
        fs::create_directories(temp.path() / "CSVs");
        for (const char* stale : {"Bericht.html", "Bericht.json", "_Validierung.log", "_TSE-Pruefung.log"})
            test::write_file(temp.path() / stale, "vom vorigen Lauf");
        std::vector<std::string> steps_run;
        std::atomic<JP_Convert*> worker_seen{nullptr};
        engine.run_parser = [&](const RunParserArgs& a) {
            JP_Convert* w = nullptr;
            while ((w = worker_seen.load()) == nullptr) std::this_thread::yield();
            for (int i = 0; i < c.cancels; ++i) w->request_Cancel();
            return RunResult{true, "", a.csv_dir / "CSVs"};
        };
        engine.verify_tse = [&](const std::vector<fs::path>&, const fs::path& set) {
            steps_run.push_back("tse");
            test::write_file(set.parent_path() / "_TSE-Pruefung.log", "neu");
            return tse::LoggedCheck{{}, set.parent_path() / "_TSE-Pruefung.log"};
        };
        engine.validate = [&](const fs::path&) {
            steps_run.push_back("validation");
            return validation::ValidationResult{};
        };
        engine.write_report = [&](const report::ReportInputs& inputs) {
            steps_run.push_back("report");
            return report::WrittenReport{inputs.set_folder.parent_path() / "Bericht.html", {}};
        };
        {
            JP_Convert worker(job, bus, engine);
            worker_seen = &worker;
            worker.join();
        }
        for (auto& call : queue) call();
        EXPECT_EQ(steps_run, c.steps_run);
        EXPECT_TRUE(sub_calls.empty());
        ASSERT_GE(seen.size(), 6u);
        EXPECT_EQ(Lines(seen.begin() + 3, seen.begin() + 5), too_late);
        if (c.cancels == 2) {
            EXPECT_EQ(Lines(seen.begin() + 5, seen.begin() + 6), stopped);
            // None of the files the stopped checks would have replaced stays.
            for (const char* stale : {"Bericht.html", "Bericht.json", "_Validierung.log", "_TSE-Pruefung.log"})
                EXPECT_FALSE(fs::exists(temp.path() / stale)) << stale;
        } else {
            EXPECT_EQ(test::read_file(temp.path() / "_TSE-Pruefung.log"), "neu");
        }
    }
}

// TAR exports chosen on the page: after the conversion the set is compared
// with them, with one line as for the signature check; an export that cannot
// be read is told and the run goes on. No export, no comparison.
TEST_F(Worker_Run, TheSetIsComparedWithTheChosenTseExports) {
    struct Case {
        const char* name;
        std::vector<fs::path> exports;
        std::size_t failing;
        bool unreadable;
        std::string line;  // empty: no comparison
    };
    const std::vector<Case> cases{
        {"no export chosen", {}, 0, false, ""},
        {"equal", {"/in/tse.tar"}, 0, false,
         "success|TSE-Abgleich: 7 Protokollnachricht(en) gelesen, Satz und TSE-Export stimmen überein. "
         "Vollständige Liste: " + native("/out/_TSE-Abgleich.log") + "\n"},
        {"failing", {"/in/tse.tar", "/in/spaeter.tar"}, 2, false,
         "error|TSE-Abgleich: 7 Protokollnachricht(en) gelesen, 2 Befund(e) lassen den Abgleich scheitern. "
         "Vollständige Liste: " + native("/out/_TSE-Abgleich.log") + "\n"},
        {"unreadable", {"/in/kaputt.tar"}, 0, true,
         "error|Der TSE-Export konnte nicht abgeglichen werden:\n/in/kaputt.tar ist kein TAR-Archiv\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        queue.clear();
        job.tse_exports = c.exports;
        std::vector<fs::path> compared;
        engine.cross_check = [&](const fs::path& set, const std::vector<fs::path>& tars) {
            if (c.unreadable) throw std::runtime_error("/in/kaputt.tar ist kein TAR-Archiv");
            compared = tars;
            job::Job_Engine::CrossChecked checked;
            checked.section.ran = true;
            checked.section.messages = 7;
            checked.section.failing = c.failing;
            checked.section.log_file = (set.parent_path() / "_TSE-Abgleich.log").string();
            return checked;
        };
        run();
        if (!c.unreadable) {
            EXPECT_EQ(compared, c.exports);
        }
        const bool told = std::find(seen.begin(), seen.end(), c.line) != seen.end();
        if (c.line.empty()) {
            EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                                    [](const std::string& l) { return l.find("TSE-Abgleich") != std::string::npos; }),
                      0);
        } else {
            EXPECT_TRUE(told) << ::testing::PrintToString(seen);
        }
        EXPECT_EQ(seen.back(), "done");
    }
}

// The report hears of the files the check left out and of those it
// repaired that this run converted.
TEST_F(Worker_Run, TheReportNamesTheFilesTheCheckLeftOutOrRepaired) {
    job.json_todo = {"/in/a.json", "/in/b.json"};
    job.defects = {{"/in/kaputt.json", "Datei endet mitten im Objekt"}};
    job.repaired = {{"/in/b.json", "/in/b.json.broken"}, {"/in/abgewählt.json", "/in/abgewählt.json.broken"}};
    std::optional<report::ReportInputs> reported;
    engine.write_report = [&](const report::ReportInputs& inputs) {
        reported = inputs;
        return report::WrittenReport{native("/out/Bericht.html"), {}};
    };
    run();
    ASSERT_TRUE(reported);
    ASSERT_EQ(reported->left_out.size(), 1u);
    EXPECT_EQ(reported->left_out[0].file, fs::path("/in/kaputt.json"));
    EXPECT_EQ(reported->left_out[0].reason, "Datei endet mitten im Objekt");
    ASSERT_EQ(reported->repaired.size(), 1u);
    EXPECT_EQ(reported->repaired[0].file, fs::path("/in/b.json"));
    EXPECT_EQ(reported->repaired[0].original, fs::path("/in/b.json.broken"));
}

}  // namespace
}  // namespace kfk::wizard

namespace kfk::wizard {
namespace {

// The check box for the hand-over archive: ticked, the job writes it after
// the validation and before the report, which takes its path, and the page
// names it; a failure to write it is told and the report still follows.
// The archive's name needs the closings' facts, also without a report.
TEST_F(Worker_Run, TheTickedArchiveIsWrittenBeforeTheReportAndNamed) {
    const fs::path archive = "/out/DSFinV-K_K1_2024-03-11_2024-03-11.zip";
    const std::string started = "info|Das Übergabe-Archiv (ZIP) wird geschrieben ...\n";
    struct Case {
        const char* name;
        bool ticked;
        bool fails;
        bool with_report;
        std::vector<std::string> steps_run;
        Lines lines;  // in this order among the run's lines
    };
    const std::vector<Case> cases{
        {"not ticked", false, false, true, {"report"}, {}},
        {"ticked", true, false, true, {"zip " + native("/out/CSVs"), "report"},
         {started, "success|Übergabe-Archiv geschrieben: " + archive.string() + "\n"}},
        {"ticked without a report", true, false, false, {"zip " + native("/out/CSVs")},
         {started, "success|Übergabe-Archiv geschrieben: " + archive.string() + "\n"}},
        {"fails", true, true, true, {"zip " + native("/out/CSVs"), "report"},
         {started,
          "error|Unerwarteter Laufzeitfehler beim Schreiben des Übergabe-Archivs, wenden Sie sich an den Support!\n",
          "error|Laufzeitfehlermeldung:\nAuf dem Datenträger ist kein Platz mehr\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        queue.clear();
        parser_calls.clear();
        job.write_zip = c.ticked;
        std::vector<std::string> steps_run;
        std::optional<report::ReportInputs> reported;
        engine.write_zip = [&](const fs::path& set, const std::vector<ClosingFacts>&, int) {
            steps_run.push_back("zip " + set.string());
            if (c.fails) throw std::runtime_error("Auf dem Datenträger ist kein Platz mehr");
            return archive;
        };
        engine.write_report = nullptr;
        if (c.with_report)
            engine.write_report = [&](const report::ReportInputs& inputs) {
                steps_run.push_back("report");
                reported = inputs;
                return report::WrittenReport{"/out/Bericht.html", {}};
            };
        run();
        EXPECT_EQ(steps_run, c.steps_run);
        ASSERT_EQ(parser_calls.size(), 1u);
        EXPECT_EQ(parser_calls[0].report_facts != nullptr, c.ticked || c.with_report);
        if (reported) {
            EXPECT_EQ(reported->archive, c.ticked && !c.fails ? std::optional<fs::path>(archive) : std::nullopt);
        }
        auto at = seen.begin();
        for (const std::string& line : c.lines) {
            at = std::find(at, seen.end(), line);
            ASSERT_NE(at, seen.end()) << line << ::testing::PrintToString(seen);
        }
        EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                                [](const std::string& l) { return l.find("Übergabe-Archiv") != std::string::npos; }),
                  static_cast<std::ptrdiff_t>(c.lines.size() - (c.fails ? 1 : 0)));
        EXPECT_EQ(seen.back(), "done");
    }
}

}  // namespace
}  // namespace kfk::wizard
