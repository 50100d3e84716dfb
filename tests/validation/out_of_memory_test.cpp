// Running out of memory while a set is read ends with a message naming the
// file, not with a bare std::bad_alloc, and the report keeps what was found.
// Allocations above a bound are refused on the test's own thread, through a
// replacement of the global operator new for this test program.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "conversion/run_parser.hpp"
#include "core/assets.hpp"
#include "core/console.hpp"
#include "core/csv_table.hpp"
#include "support/test_support.hpp"
#include "validation/validate_set.hpp"

namespace {

thread_local std::size_t refused_above = SIZE_MAX;

}  // namespace

// Every form but the aligned ones, so that each allocation is released by
// its own kind (AddressSanitizer checks that).
void* operator new(std::size_t size) {
    if (size > refused_above) throw std::bad_alloc();
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return size > refused_above ? nullptr : std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace kfk::validation {
namespace {

namespace fs = std::filesystem;

class RefusedAbove {
public:
    explicit RefusedAbove(std::size_t bytes) { refused_above = bytes; }
    ~RefusedAbove() { refused_above = SIZE_MAX; }
    RefusedAbove(const RefusedAbove&) = delete;
    RefusedAbove& operator=(const RefusedAbove&) = delete;
};

template <typename Work>
std::string error_of(Work work) {
    try {
        work();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

TEST(OutOfMemory, TheReadersNameTheFile) {
    const test::TempDir dir;
    set_application_dir(test::source_dir());
    set_console_lines_enabled(false);
    const RunResult run = run_parser(
        {.json_list = {test::source_dir() / "examples" / "json_Z0041_2024-03-11.json"}, .csv_dir = dir.path()});
    set_console_lines_enabled(true);
    ASSERT_TRUE(run.status) << run.message;
    const fs::path lines = dir / "CSVs" / "lines.csv";
    // A record of 4 MiB, quoted so that the readers copy its text.
    test::write_file(lines, test::read_file(lines) + "\"" + std::string(std::size_t{4} << 20, 'x') + "\"\r\n");

    std::string validation_error;
    {
        const RefusedAbove refused(std::size_t{3} << 20);
        validation_error = error_of([&] { (void)validate_set(dir / "CSVs", 1); });
    }
    EXPECT_EQ(validation_error, "Zu wenig Arbeitsspeicher beim Lesen von " + lines.string());
    const std::string report = test::read_file(validation_report_path(dir / "CSVs"));
    EXPECT_NE(report.find("Prüfung abgebrochen: Zu wenig Arbeitsspeicher beim Lesen von " + lines.string()),
              std::string::npos)
        << report;

    std::string reader_error;
    {
        const RefusedAbove refused(std::size_t{3} << 20);
        reader_error = error_of([&] { read_csv_file(lines, all_columns, [](const CsvRow&) {}); });
    }
    EXPECT_EQ(reader_error, "Zu wenig Arbeitsspeicher beim Lesen von " + lines.string());
}

}  // namespace
}  // namespace kfk::validation
