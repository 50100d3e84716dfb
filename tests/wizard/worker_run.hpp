// The conversion worker's test fixture: a run on a fake engine whose lines
// are kept in posting order, and the lines every run begins and ends with.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "wizard/jp_convert.hpp"

namespace kfk::wizard {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// A folder of the fake runs as this system writes it ("/out", on Windows
// "\out"): what the worker joins to it, and so shows, then has one kind of
// separator, and the expectations are built the same way on both systems.
inline std::string native(const char* posix) { return fs::path(posix).make_preferred().string(); }

inline const std::string PROBLEM = "Folgendes Problem ist aufgetreten:\n";
inline const std::string FILTER_PROBLEM =
    "Während der Filterung ist ein Fehler aufgetreten:\n"
    "Prüfen Sie das Verzeichnis mit den gefilterten CSV-Dateien.\n"
    "Stellen Sie sicher, dass die Filtereinstellungen gültig sind!\n";
// The default output folder "/out" holds no set.
inline const std::string NO_SET =
    "error|Es wurde kein Satz geschrieben. In " + native("/out/CSVs") + " gab es keinen vorherigen Export.\n";
inline const std::string FILTER_SKIPPED =
    "warn|Die Filterung wurde übersprungen: aus einem alten oder unvollständigen Satz wird kein gefilterter Satz "
    "erstellt.\n";

// The worker posts from its own thread; the queue stands in for the GUI
// thread's and is delivered after the run, in posting order.
struct Worker_Run : ::testing::Test {
    std::mutex mutex;
    std::vector<std::function<void()>> queue;
    Message_Bus bus{[this](std::function<void()> call) {
        const std::lock_guard<std::mutex> lock(mutex);
        queue.push_back(std::move(call));
    }};
    Lines seen;
    std::vector<Subscription> subs;
    Convert_Job job;
    std::vector<RunParserArgs> parser_calls;
    std::vector<SubParserArgs> sub_calls;
    std::vector<std::string> checks;
    Convert_Engine engine{
        [this](const RunParserArgs& a) {
            parser_calls.push_back(a);
            return RunResult{true, "", a.csv_dir / "CSVs"};
        },
        [this](const fs::path& dir, bool sub) {
            checks.push_back(dir.string() + (sub ? " sub" : ""));
            return std::string("Alles vollständig.\n");
        },
        [this](const SubParserArgs& a) {
            sub_calls.push_back(a);
            return RunResult{true, "\nGefilterte CSVs in: " + native("/f/x"), native("/f/x")};
        }};  // no export lock on folders that are only names here

    Worker_Run() {
        subs.push_back(bus.subscribe<topic::Update_StatusBar>([this](const auto& m) { seen.push_back("bar|" + m.message); }));
        subs.push_back(bus.subscribe<topic::Convert_Update_Processing>(
            [this](const auto& m) { seen.push_back(m.mode + "|" + m.message); }));
        subs.push_back(bus.subscribe<topic::Convert_Progress>([this](const auto& m) {
            seen.push_back("progress|" + std::to_string(m.done) + "/" + std::to_string(m.total) + "|" + m.file);
        }));
        subs.push_back(bus.subscribe<topic::Convert_Thread_Is_Done>([this](const auto& m) {
            seen.push_back(m.folder.empty() && m.log_file.empty() ? "done" : "done|" + m.folder + "|" + m.log_file);
        }));
        job.json_todo = {"/in/a.json"};
        job.csv_outdir = native("/out");
        job.csv_filterdir = native("/f");
    }

    void run() {
        { JP_Convert worker(job, bus, engine); }
        for (auto& call : queue) call();
    }
};

inline const Lines START = {"bar|Bearbeitung wurde gestartet...\n", "info|Bearbeitung wurde gestartet...\n",
                     "info|Konvertieren wurde gestartet...\n"};
inline const Lines CONVERTED = {"success|Konvertierung erfolgreich abgeschlossen!\nAlle Dateien erstellt unter: " +
                                     native("/out/CSVs") + "\n",
                         "info|Prüfe erstellte CSV-Dateien...\n", "warn|Alles vollständig.\n"};
inline const std::string LOG_CLEAN = "success|Protokoll: keine Warnungen und keine Fehler.\n";
inline const Lines END = {LOG_CLEAN, "bar|Bearbeitung ist beendet!\n", "info|Bearbeitung ist beendet!\n", "done"};

inline Lines join(std::initializer_list<Lines> parts) {
    Lines all;
    for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

}  // namespace kfk::wizard
