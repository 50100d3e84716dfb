// The hand-over archive of --zip and --validate-set of such an archive: the
// same bytes over two runs, exactly the files of the set, its digest in the
// report, the same validation as of its folder, and hostile archives refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/parser_console.hpp"
#include "core/assets.hpp"
#include "core/csv_set.hpp"
#include "core/log.hpp"
#include "core/path_text.hpp"
#include "core/zip_archive.hpp"
#include "report/files.hpp"
#include "report/handover_zip.hpp"
#include "console_run.hpp"
#include "support/test_support.hpp"

namespace kfk::cli {
namespace {

namespace fs = std::filesystem;

// Runs parser_console inside the test process on the example files and compares the archives,
// reports and logs it leaves on disk. convert() builds the command line for a conversion into a
// temporary folder, and run() returns its status and output. Comparisons between a folder and its
// archive first replace the paths that must differ, using replaced(), so that the remaining text
// can be checked for equality. One test instead calls the naming function directly with made-up
// closings, and another redirects the system's temporary folder to see what is left there.
std::vector<std::string> examples() {
    std::vector<std::string> files;
    for (const fs::path& p : test::example_paths()) files.push_back(path_text(p));
    return files;
}

// The files go last, after all options, so they form one unbroken run for the parser. The options
// are a copy and can be extended here.
Outcome convert(const fs::path& out, std::vector<std::string> options) {
    options.insert(options.begin(), {"-o", path_text(out)});
    for (const std::string& f : examples()) options.push_back(f);
    return run(options);
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, since find() would then match at every
// position.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Register and first and last business day come from the example files, so this name has to follow
// when those change.
constexpr const char* ZIP_NAME = "DSFinV-K_QM500-004711_2024-03-11_2024-03-13.zip";

TEST(HandoverZip, SameBytesOverTwoRunsHoldingExactlyTheFilesOfTheSet) {
    test::TempDir dir;
    // A blank, a semicolon and an umlaut in the folder name take the whole path through awkward
    // characters.
    const fs::path out = dir.path() / path_from_text("Kasse; Süd");
    std::string first;
    // Both runs write into the same folder, the second over the results of the first.
    for (int run_number = 0; run_number < 2; ++run_number) {
        const Outcome o = convert(out, {"--zip", "--report"});
        ASSERT_EQ(o.status, 0) << o.out << o.err;
        EXPECT_NE(o.out.find("Übergabearchiv geschrieben: " + path_text(out / ZIP_NAME)), std::string::npos)
            << o.out;
        if (run_number == 0) {
            // Read now, because the second run writes an archive of the same name.
            first = test::read_file(out / ZIP_NAME);
            // Files of the user's own stay out of the archive.
            test::write_file(out / "CSVs" / "notiz.txt", "eigene Datei");
            test::write_file(out / "Dokumente" / "eigene.pdf", "%PDF");
        }
    }
    const std::string second = test::read_file(out / ZIP_NAME);
    EXPECT_EQ(first, second);

    std::vector<std::string> expected;
    for (const std::string_view table : DSFINVK_CSV_FILES) expected.emplace_back(table);
    // The check for regular files skips the documents subfolder, whose files are added below with
    // their folder prefix.
    for (const auto& e : fs::directory_iterator(asset_dir() / "legal"))
        if (e.is_regular_file()) expected.push_back(path_text(e.path().filename()));
    for (const auto& e : fs::directory_iterator(asset_dir() / "legal" / "documents"))
        expected.push_back("Dokumente/" + path_text(e.path().filename()));
    // The names read from the archive are not sorted, so this also requires its members to be
    // stored in sorted order.
    std::sort(expected.begin(), expected.end());

    const zip::ByteSource source = zip::memory_source(second);
    std::vector<std::string> names;
    for (const zip::Member& m : zip::read_directory(source)) {
        names.push_back(m.name);
        // Documents lie beside the CSVs folder on disk, while the members at the archive's root
        // come from inside it.
        const fs::path on_disk =
            m.name.starts_with("Dokumente/") ? out / path_from_text(m.name) : out / "CSVs" / path_from_text(m.name);
        std::string bytes;
        // The content arrives in pieces, which are joined before comparing.
        zip::read_member(source, m, [&](std::string_view piece) { bytes += piece; });
        EXPECT_EQ(bytes, test::read_file(on_disk)) << m.name;
    }
    EXPECT_EQ(names, expected);

    const std::string json = test::read_file(out / "Bericht.json");
    // The expected digest is computed from the file on disk, so the report must hold that of the
    // finished archive.
    EXPECT_NE(json.find("\"sha256\": \"" + report::sha256_of_file(out / ZIP_NAME) + "\""), std::string::npos);
    EXPECT_NE(test::read_file(out / "Bericht.html").find(ZIP_NAME), std::string::npos);
}

TEST(HandoverZip, NameFromRegisterAndBusinessDays) {
    const auto closing = [](std::string register_id, std::string day) {
        ClosingFacts c;
        c.register_id = std::move(register_id);
        c.business_date = std::move(day);
        return c;
    };
    struct Case {
        std::vector<ClosingFacts> closings;
        const char* name;
    };
    // The days are the earliest and latest of all closings, whatever their order. Replaced
    // characters become one underscore each, and the two-byte "ä" counts as one: "1/ä;x" gives
    // "1___x". With several registers their number stands in the name, counted without repeats:
    // three closings of K1 and K-2 give "2-Kassen".
    const Case cases[] = {
        {{closing("K1", "2024-05-02"), closing("K1", "2024-05-01")}, "DSFinV-K_K1_2024-05-01_2024-05-02.zip"},
        {{closing("Kasse 1/ä;x", "2024-05-01")}, "DSFinV-K_Kasse_1___x_2024-05-01_2024-05-01.zip"},
        {{closing("K1", "2024-05-03"), closing("K-2", "2024-04-30"), closing("K1", "2024-05-01")},
         "DSFinV-K_2-Kassen_2024-04-30_2024-05-03.zip"},
    };
    for (const Case& c : cases) EXPECT_EQ(report::handover_zip_name(c.closings), c.name);
}

// A broken table in both: the archive's lists, of the validation and of the
// signature check, say what the folder's say.
TEST(HandoverZip, ValidationOfTheArchiveEqualsThatOfItsFolder) {
    test::TempDir dir;
    const fs::path out = dir / "out";
    ASSERT_EQ(convert(out, {}).status, 0);
    std::string vat = test::read_file(out / "CSVs" / "transactions_vat.csv");
    // The last semicolon opens the last field of the last record. The text from there to the
    // carriage return is replaced by "19%", which keeps the line ending and the number of fields.
    const std::size_t amount = vat.rfind(';');
    vat.replace(amount + 1, vat.find('\r', amount) - amount - 1, "19%");
    // Written before the archive is made, so that folder and archive carry the same faulty value.
    test::write_file(out / "CSVs" / "transactions_vat.csv", vat);
    ClosingFacts facts;
    facts.register_id = "K1";
    facts.business_date = "2024-03-11";
    const fs::path archive = report::write_handover_zip(out / "CSVs", {facts});

    const Outcome folder = run({"--validate-set", out.string(), "--verify-tse"});
    const Outcome zipped = run({"--validate-set", archive.string(), "--verify-tse"});
    EXPECT_EQ(folder.status, 1);
    EXPECT_EQ(zipped.status, folder.status);
    const fs::path zip_log = out / ("_Validierung_" + archive.filename().string() + ".log");
    // The set's own path is the expected difference between the lists, so both sides get the same
    // placeholder for it.
    const std::string folder_log = replaced(test::read_file(out / "_Validierung.log"), (out / "CSVs").string(), "SET");
    std::string zip_text = replaced(test::read_file(zip_log), archive.string(), "SET");
    // The archive's list has its own file name, which is mapped to that of the folder before
    // comparing.
    EXPECT_EQ(replaced(zip_text, zip_log.string(), (out / "_Validierung.log").string()), folder_log);
    const fs::path zip_tse_log = out / ("_TSE-Pruefung_" + archive.filename().string() + ".log");
    EXPECT_EQ(replaced(test::read_file(zip_tse_log), archive.string(), "SET"),
              replaced(test::read_file(out / "_TSE-Pruefung.log"), (out / "CSVs").string(), "SET"));
    const std::string folder_out = replaced(folder.out, (out / "CSVs").string(), "SET");
    std::string zipped_out = replaced(zipped.out, zip_log.string(), (out / "_Validierung.log").string());
    zipped_out = replaced(zipped_out, zip_tse_log.string(), (out / "_TSE-Pruefung.log").string());
    EXPECT_EQ(replaced(zipped_out, archive.string(), "SET"), folder_out);
    EXPECT_EQ(zipped.out.find("kfk-zip-"), std::string::npos) << "no temporary folder named";
    // Two lists that both missed the faulty value would also be equal, so its mention is checked
    // separately.
    EXPECT_NE(folder_out.find("Wert \"19%\""), std::string::npos) << folder_out;
}

// Points the system's temporary folder at `folder` while it lives: TMPDIR on
// POSIX, TMP on Windows (the first that GetTempPath asks).
class TemporaryFolderAt {
public:
    explicit TemporaryFolderAt(const fs::path& folder) {
        // Copied before the change, as setting the variable may invalidate the pointer from
        // getenv().
        if (const char* old = std::getenv(NAME)) previous_ = old;
        set(folder.string().c_str());
    }
    ~TemporaryFolderAt() {
        if (previous_) set(previous_->c_str());
        else unset();
    }
    // A copy would restore the variable a second time, possibly after someone else had changed it.
    TemporaryFolderAt(const TemporaryFolderAt&) = delete;
    TemporaryFolderAt& operator=(const TemporaryFolderAt&) = delete;

private:
#if defined(_WIN32)
    static constexpr const char* NAME = "TMP";
    static void set(const char* value) { _putenv_s(NAME, value); }
    static void unset() { _putenv_s(NAME, ""); }  // an empty value removes the variable
#else
    static constexpr const char* NAME = "TMPDIR";
    static void set(const char* value) { setenv(NAME, value, 1); }
    static void unset() { unsetenv(NAME); }
#endif
    // Empty when the variable did not exist before; the destructor then removes it.
    std::optional<std::string> previous_;
};

TEST(HandoverZip, HostileArchiveIsRefusedAndLeavesNothing) {
    test::TempDir dir;
    const fs::path temporary = dir / "tmp";
    fs::create_directories(temporary);
    // Held in an optional so that the redirection can be ended right after the run, before the
    // checks. It is built in place because the class cannot be copied.
    std::optional<TemporaryFolderAt> unpack_here(std::in_place, temporary);
    // A link in place of index.xml, made by a Unix zip, copied from a medium
    // that writes the extension in capitals.
    std::string archive = test::read_file(test::source_dir() / "tests" / "data" / "zip" / "link.zip");
    test::write_file(dir / "link.ZIP", archive);
    const Outcome o = run({"--validate-set", (dir / "link.ZIP").string()});
    unpack_here.reset();
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("wird nicht geprüft: Es enthält einen symbolischen Link oder eine Sonderdatei: index.xml"),
              std::string::npos)
        << o.err;
    // The folder was created empty for this test, so anything in it would come from the run.
    EXPECT_TRUE(fs::is_empty(temporary)) << "nothing left unpacked";
    // An archive refused before validation gets no list of results either.
    EXPECT_FALSE(fs::exists(dir / "_Validierung_link.ZIP.log"));
}

}  // namespace
}  // namespace kfk::cli
