// A set handed in from elsewhere may point outside itself: entities and
// DTDs on the network or on this machine, tables that are links, pipes,
// devices or kernel files, records of any length, a table listed over and
// over. Each case asserts what the user reads in the report and that nothing
// outside the set was requested or read.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "conversion/run_parser.hpp"
#include "core/assets.hpp"
#include "core/console.hpp"
#include "support/test_support.hpp"
#include "validation/record_scanner.hpp"
#include "validation/set_file.hpp"
#include "validation/validate_set.hpp"

namespace kfk::validation {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view DTD = "gdpdu-01-09-2004.dtd";
constexpr std::string_view SECRET = "GEHEIM-AUSSERHALB";

// A TCP listener on 127.0.0.1 that accepts nothing: a connection attempt
// would wait in its queue, where pending() sees it. Closed with the object.
class LoopbackListener {
public:
    // A non-blocking socket, because pending() calls accept on it: with an empty queue that call
    // must come back at once instead of hanging the test.
    LoopbackListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // The zeroed address asks for port 0, so the kernel picks a free one, and getsockname then
        // reads it back. Once listen() has run, the kernel completes connections by itself, so one
        // shows up in the queue although nobody accepts it.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("no loopback listener");
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackListener() { ::close(fd_); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    [[nodiscard]] int port() const { return port_; }
    // Takes one waiting connection off the queue and closes it, so each connection is reported
    // once; a second call is true only if another one came in.
    [[nodiscard]] bool pending() const {
        const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) ::close(connection);
        return connection >= 0;
    }

private:
    int fd_;
    int port_ = 0;
};

// A named pipe held open by the test for reading and writing, with bytes in
// it: opening it elsewhere does not block, and a read would take the bytes.
class FilledPipe {
public:
    explicit FilledPipe(const fs::path& path) {
        if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("no pipe");
        // Opening for both reading and writing does not wait for a peer on Linux. As this
        // descriptor stays open, the pipe keeps its bytes while others open and close it.
        fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        // The text is exactly 10 bytes long, the number the tests compare unread() with. It is
        // also a well-formed XML comment, so it would do no harm as DTD text and only the byte
        // count can tell that it was read.
        if (fd_ < 0 || ::write(fd_, "<!-- x -->", 10) != 10) throw std::runtime_error("pipe not writable");
    }
    ~FilledPipe() { ::close(fd_); }
    FilledPipe(const FilledPipe&) = delete;
    FilledPipe& operator=(const FilledPipe&) = delete;
    // FIONREAD asks how many bytes are waiting without taking them, so the check can be repeated.
    // If the call fails, -1 stays and the comparison with 10 fails too.
    [[nodiscard]] int unread() const {
        int bytes = -1;
        ::ioctl(fd_, FIONREAD, &bytes);
        return bytes;
    }

private:
    int fd_ = -1;
};

// The rules array is indexed by the enum's numeric value.
std::size_t count_of(const ValidationResult& result, Rule rule) {
    return result.rules[static_cast<std::size_t>(rule)].count;
}

// Replaces the first match only. A missing match fails the test and leaves the file as it was, but
// the assertion returns from this function alone, so the caller carries on.
void replace_once(const fs::path& file, std::string_view from, std::string_view to) {
    std::string text = test::read_file(file);
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    test::write_file(file, text);
}

// The example conversion runs once for the whole suite and its set under base_ is never edited.
// Each test works on copies below its own dir, so the damage done in one case cannot reach
// another.
class SetInputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        base_ = std::make_unique<test::TempDir>();
        set_application_dir(test::source_dir());
        set_console_lines_enabled(false);
        std::vector<fs::path> examples;
        for (const char* name : {"json_Z0041_2024-03-11.json", "json_Z0042_2024-03-12.json"})
            examples.push_back(test::source_dir() / "examples" / name);
        const RunResult run = run_parser({.json_list = examples, .csv_dir = base_->path()});
        // Switched back on before the assertion, which returns from this function when the
        // conversion failed; later tests would otherwise run with console lines off.
        set_console_lines_enabled(true);
        ASSERT_TRUE(run.status) << run.message;
        // The row count of the untouched set is the yardstick: a test that expects the same number
        // later shows that the faulty reference or listing neither stopped tables from being read
        // nor had rows counted twice.
        clean_rows_ = validate_set(base_->path() / "CSVs", 1).rows;
    }
    static void TearDownTestSuite() { base_.reset(); }

    // The case name becomes a folder, so it must be unique within one test. Only the parent is
    // created here; the recursive copy makes CSVs itself.
    fs::path fresh_set(std::string_view name) {
        const fs::path set = dir / std::string(name) / "CSVs";
        fs::create_directories(set.parent_path());
        fs::copy(base_->path() / "CSVs", set, fs::copy_options::recursive);
        return set;
    }

    static std::unique_ptr<test::TempDir> base_;
    static std::size_t clean_rows_;
    test::TempDir dir;
};

std::unique_ptr<test::TempDir> SetInputTest::base_;
std::size_t SetInputTest::clean_rows_ = 0;

// A secret file outside the set: read as a DTD part, it would make every
// index.xml invalid (DataSet lacking a required attribute).
fs::path write_secret(const fs::path& folder) {
    const fs::path secret = folder / "geheim.dtd";
    // The marker serves as the attribute's name. A validity message about the missing attribute
    // would therefore print it, and searching the report for the marker reveals that this file was
    // used.
    test::write_file(secret, fmt::format("<!ATTLIST DataSet {} CDATA #REQUIRED>\n", SECRET));
    return secret;
}

TEST_F(SetInputTest, ReferencesOutsideTheSetAreNamedAndNeverFollowed) {
    // The listener and the pipe live through all cases and are checked after each one, so the
    // trace names the case in which something was touched.
    const LoopbackListener listener;
    const std::string http = fmt::format("http://127.0.0.1:{}/b", listener.port());
    const fs::path secret = write_secret(dir.path());
    const fs::path pipe_path = dir / "pipe.dtd";
    const FilledPipe pipe(pipe_path);
    const std::string file_uri = "file://" + secret.string();
    const std::string pipe_uri = "file://" + pipe_path.string();
    // Returns the edit as a function for the case table. The inner lambda copies the declaration,
    // since it runs long after this call has ended.
    const auto in_dtd = [](std::string declaration) {
        // After the DTD's text declaration, which must stay first.
        return [=](const fs::path& set) {
            std::string text = test::read_file(set / DTD);
            // The position found is that of the two characters closing the text declaration, hence
            // the 2. The new declaration so comes before all others in the DTD.
            text.insert(text.find("?>") + 2, "\n" + declaration);
            test::write_file(set / DTD, text);
        };
    };
    const auto in_index = [](std::string from, std::string to) {
        return [=](const fs::path& set) { replace_once(set / "index.xml", from, to); };
    };
    // Must match the line in index.xml character for character, or replace_once finds nothing and
    // fails the case.
    const std::string doctype = fmt::format("<!DOCTYPE DataSet SYSTEM \"{}\">", DTD);
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> edit;
        std::string file;  // where the reference stands
        std::string uri;
    };
    // The parameter entities are declared and at once used with %n; or %p;, which is where an
    // expanding parser would fetch them. The general entity g is declared but not used, and is
    // still expected to be reported.
    const Case cases[] = {
        {"parameter entity over http", in_dtd(fmt::format("<!ENTITY % n SYSTEM \"{}\">%n;", http)), std::string(DTD),
         http},
        {"parameter entity from a file", in_dtd(fmt::format("<!ENTITY % n SYSTEM \"{}\">%n;", file_uri)),
         std::string(DTD), file_uri},
        {"parameter entity from a pipe", in_dtd(fmt::format("<!ENTITY % n SYSTEM \"{}\">%n;", pipe_uri)),
         std::string(DTD), pipe_uri},
        {"general entity in the DTD", in_dtd(fmt::format("<!ENTITY g SYSTEM \"{}\">", file_uri)), std::string(DTD),
         file_uri},
        {"external entity used in index.xml",
         [&](const fs::path& set) {
             // Declares x in the document's own subset while keeping the set's DTD. The next edit
             // then uses it in element content, so the reference is well-formed and a parser that
             // resolves entities would have to request the address.
             replace_once(set / "index.xml", doctype,
                          fmt::format("<!DOCTYPE DataSet SYSTEM \"{}\" [<!ENTITY x SYSTEM \"{}\">]>", DTD, http));
             replace_once(set / "index.xml", "<Name>Stamm_Agenturen</Name>", "<Name>&x;</Name>");
         },
         "index.xml", http},
        {"parameter entity in index.xml's own subset",
         in_index(doctype, fmt::format("<!DOCTYPE DataSet SYSTEM \"{}\" [<!ENTITY % p SYSTEM \"{}\">%p;]>", DTD,
                                       file_uri)),
         "index.xml", file_uri},
        {"DTD named by an address", in_index(doctype, fmt::format("<!DOCTYPE DataSet SYSTEM \"{}/{}\">", http, DTD)),
         "index.xml", fmt::format("{}/{}", http, DTD)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path set = fresh_set(c.name);
        c.edit(set);
        const ValidationResult result = validate_set(set, 1);
        const std::string report = test::read_file(result.report_file);
        // The line break at the end of the expected text pins the whole line, so an address with
        // anything behind it would not match.
        EXPECT_NE(report.find(fmt::format("FEHLER: Externer Verweis in {} wird nicht gelesen: {}\n", c.file, c.uri)),
                  std::string::npos)
            << report;
        // One finding per case, even where the same entity is both declared and used.
        EXPECT_EQ(count_of(result, Rule::external_reference), 1u) << report;
        EXPECT_EQ(report.find(SECRET), std::string::npos) << report;
        // Had the secret's ATTLIST been applied, DataSet would lack a required attribute and this
        // count would not be zero.
        EXPECT_EQ(count_of(result, Rule::dtd_invalid), 0u) << report;
        // The set's own DTD still judges index.xml, and the tables are read.
        EXPECT_EQ(result.rows, clean_rows_);
        EXPECT_FALSE(listener.pending()) << "a connection to " << http;
        EXPECT_EQ(pipe.unread(), 10) << "the pipe was read";
    }
}

TEST_F(SetInputTest, FilesThatAreNoRegularFilesAreNamedAndNotRead) {
    const fs::path outside = dir / "draussen";
    fs::create_directories(outside);
    const fs::path secret = outside / "pa.csv";
    // Two records with the marker in every field, so a finding that quotes any value of this table
    // would show it in the report.
    test::write_file(secret, fmt::format("{0};{0}\r\n{0};{0}\r\n", SECRET));
    // Declared outside the loop so that the pipes stay open, and keep their bytes, until the last
    // case is checked. The edits hold a reference to this vector, so it must outlive the case
    // table.
    std::vector<std::unique_ptr<FilledPipe>> pipes;
    const auto replaced_by_link = [&](std::string name, fs::path target) {
        return [=](const fs::path& set) {
            // The original has to go first, as a link cannot be created over an existing name.
            fs::remove(set / name);
            fs::create_symlink(target, set / name);
        };
    };
    const auto replaced_by_pipe = [&](std::string name) {
        return [&pipes, name](const fs::path& set) {
            fs::remove(set / name);
            pipes.push_back(std::make_unique<FilledPipe>(set / name));
        };
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> edit;
        std::string file;
        SetFileKind kind;
    };
    // For links the expected kind is link whatever they point to: the one to /dev/zero is not
    // reported as a device.
    const Case cases[] = {
        {"table linked to a file outside", replaced_by_link("pa.csv", secret), "pa.csv", SetFileKind::link},
        {"table linked to a kernel file", replaced_by_link("pa.csv", "/proc/self/environ"), "pa.csv",
         SetFileKind::link},
        {"table linked to a device", replaced_by_link("pa.csv", "/dev/zero"), "pa.csv", SetFileKind::link},
        {"table in a linked folder",
         [&](const fs::path& set) {
             // Here the last part of the path is an ordinary file, the secret pa.csv, and only the
             // folder before it is a link. Looking at the final name alone would not notice it.
             replace_once(set / "index.xml", "<URL>pa.csv</URL>", "<URL>unter/pa.csv</URL>");
             fs::create_directory_symlink(outside, set / "unter");
         },
         "unter/pa.csv", SetFileKind::link},
        {"table that is a pipe", replaced_by_pipe("pa.csv"), "pa.csv", SetFileKind::fifo},
        {"table that is a socket",
         [](const fs::path& set) {
             // Binding creates the socket file itself and fails if the name is taken. The file
             // stays in the folder after the descriptor is closed, which is what the check then
             // meets.
             fs::remove(set / "pa.csv");
             const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const std::string path = (set / "pa.csv").string();
             // Strictly less, because the path must leave room for a terminating null; the zeroed
             // address supplies it, as copy() writes none.
             ASSERT_LT(path.size(), sizeof address.sun_path);
             path.copy(address.sun_path, path.size());
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
         },
         "pa.csv", SetFileKind::socket},
        {"index.xml linked to a file outside", replaced_by_link("index.xml", secret), "index.xml", SetFileKind::link},
        {"index.xml that is a pipe", replaced_by_pipe("index.xml"), "index.xml", SetFileKind::fifo},
        {"DTD that is a pipe", replaced_by_pipe(std::string(DTD)), std::string(DTD), SetFileKind::fifo},
        {"DTD linked to a file outside", replaced_by_link(std::string(DTD), write_secret(outside)), std::string(DTD),
         SetFileKind::link},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path set = fresh_set(c.name);
        c.edit(set);
        const ValidationResult result = validate_set(set, 2);
        const std::string report = test::read_file(result.report_file);
        EXPECT_NE(report.find(fmt::format("FEHLER: Keine gewöhnliche Datei, nicht gelesen: {} ({})\n", c.file,
                                          kind_text(c.kind))),
                  std::string::npos)
            << report;
        EXPECT_EQ(count_of(result, Rule::not_a_regular_file), 1u) << report;
        EXPECT_EQ(report.find(SECRET), std::string::npos) << report;
        // Covers the pipes of earlier cases as well, each of which must still hold its 10 bytes.
        for (const auto& pipe : pipes) EXPECT_EQ(pipe->unread(), 10) << "the pipe was read";
    }
}

// The kind is told from the open file itself, whatever its name.
TEST(SetFile, TellsTheKindOfWhatItOpens) {
    const test::TempDir dir;
    test::write_file(dir / "t.csv", "A\r\n");
    struct Case {
        fs::path path;
        SetFileKind kind;
    };
    std::vector<Case> cases = {
        {dir / "t.csv", SetFileKind::regular},  {dir / "fehlt.csv", SetFileKind::missing},
        {dir.path(), SetFileKind::directory},   {"/dev/zero", SetFileKind::device},
        {"/proc/self/status", SetFileKind::pseudo_file}, {"/proc/self/environ", SetFileKind::pseudo_file},
        {"/proc/self/exe", SetFileKind::link},
    };
    // A device of its own in the folder, where this user may make one.
    if (::mknod((dir / "zero.csv").c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0)
        cases.push_back({dir / "zero.csv", SetFileKind::device});
    for (const Case& c : cases) {
        SetFile file = open_set_file(c.path);
        EXPECT_EQ(file.kind(), c.kind) << c.path;
        // Of all kinds listed, only a regular file may count as readable.
        EXPECT_EQ(file.readable(), c.kind == SetFileKind::regular) << c.path;
    }
    EXPECT_EQ(open_set_file(dir / "t.csv").read_all(100), "A\r\n");
}

// A record longer than 16 MiB is passed over with its own finding; the
// records around it are read as ever, with their own line numbers.
TEST_F(SetInputTest, RecordsLongerThanTheLimitArePassedOver) {
    // Exactly as long as the limit, so a single further byte makes a record too long.
    const std::string huge(TABLE_RECORD_LIMIT, 'x');
    struct Case {
        const char* name;
        std::string record;     // put in place of the second data row of pa.csv
        std::size_t lines;      // physical lines it takes
        bool too_long;
    };
    // The quoted case holds two line breaks and a doubled quote inside its field, so it is one
    // record on three lines. The last case has exactly the limit in bytes before its line end and
    // must pass, which shows that the line end is not counted.
    const Case cases[] = {
        {"one long field", huge + "1", 1, true},
        {"long quoted field over three lines", "\"" + huge + "\r\n\"\"\r\n\";1", 3, true},
        {"many empty fields", std::string(TABLE_RECORD_LIMIT + 1, ';'), 1, true},
        {"just the limit", std::string(TABLE_RECORD_LIMIT, ';'), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path set = fresh_set(c.name);
        // The header row again after the long record: a data row whose
        // values are all wrong, reported at its own line.
        const std::string table = test::read_file(set / "pa.csv");
        const std::string header = table.substr(0, table.find("\r\n") + 2);
        test::write_file(set / "pa.csv", header + c.record + "\r\n" + header);
        const ValidationResult result = validate_set(set, 1);
        const std::string report = test::read_file(result.report_file);
        const std::string finding = "FEHLER: Datensatz länger als 16 MiB, nicht geprüft: pa.csv, Zeile 2\n";
        // Checks both directions, the finding present when too long and absent at the limit. The
        // output is cut to 2000 characters to keep a failure readable.
        EXPECT_EQ(report.find(finding) != std::string::npos, c.too_long) << report.substr(0, 2000);
        EXPECT_EQ(count_of(result, Rule::record_too_long), c.too_long ? 1u : 0u);
        // The header row repeated after it is read, at its own line.
        const std::string next = fmt::format("pa.csv, Zeile {}", 2 + c.lines);
        EXPECT_NE(report.find(next), std::string::npos) << report.substr(0, 2000);
    }
}

// A table others link to, declared without its key column: it adds no keys
// (its rows were once read at field -1), and the links to it go unchecked.
TEST_F(SetInputTest, ATargetTableWithoutItsKeyColumnLeavesItsLinksUnchecked) {
    for (const std::string table : {"tse.csv", "transactions.csv"}) {
        SCOPED_TRACE(table);
        const fs::path set = fresh_set(table);
        const std::string key = table == "tse.csv" ? "TSE_ID" : "BON_ID";
        std::string index = test::read_file(set / "index.xml");
        // The inner search finds the table's URL and the outer one starts there, so the column hit
        // is this table's and not one of the same name in a table listed earlier.
        const std::size_t at = index.find("<Name>" + key + "</Name>", index.find("<URL>" + table + "</URL>"));
        ASSERT_NE(at, std::string::npos);
        // The 13 is the length of the opening and closing Name tags, 6 + 7; for TSE_ID 19
        // characters are replaced.
        index.replace(at, key.size() + 13, "<Name>ANDERS</Name>");
        test::write_file(set / "index.xml", index);
        std::string rows = test::read_file(set / table);
        // The first occurrence is in the header row. Renaming it there too keeps file and
        // index.xml in agreement, so the absent key is the only change and no error is expected.
        rows.replace(rows.find(key), key.size(), "ANDERS");
        test::write_file(set / table, rows);
        const ValidationResult result = validate_set(set, 1);
        EXPECT_EQ(result.errors, 0u);
        EXPECT_GT(count_of(result, Rule::link_unchecked), 0u);
        EXPECT_EQ(result.rows, clean_rows_);
    }
}

TEST_F(SetInputTest, ATableListedAgainIsCheckedOnce) {
    const fs::path set = fresh_set("twice");
    std::string index = test::read_file(set / "index.xml");
    const std::size_t url = index.find("<URL>pa.csv</URL>");
    ASSERT_NE(url, std::string::npos);
    // Searching backwards from the URL gives the start of the very element that holds it, so the
    // copy is one complete Table element.
    const std::size_t begin = index.rfind("<Table>", url);
    const std::size_t end = index.find("</Table>", url) + std::string_view("</Table>").size();
    const std::string element = index.substr(begin, end - begin);
    // Two copies after the original make three listings, the number the warning must name.
    index.insert(end, element + element);
    test::write_file(set / "index.xml", index);
    const ValidationResult result = validate_set(set, 3);
    const std::string report = test::read_file(result.report_file);
    EXPECT_NE(report.find("WARNUNG: Tabelle in index.xml mehrfach aufgeführt: pa.csv (3-mal aufgeführt, einmal "
                          "geprüft)\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(result.errors, 0u) << report;
    // Both extra listings share a single warning.
    EXPECT_EQ(result.warnings, 1u) << report;
    EXPECT_EQ(result.rows, clean_rows_);
    // One entry per table file, so the repeated listings add none.
    EXPECT_EQ(result.tables.size(), 20u);
}

}  // namespace
}  // namespace kfk::validation
