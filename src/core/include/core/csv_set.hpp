// The DSFinV-K CSV set: the 20 tables, their header rows and the open files a
// conversion run writes into.
#pragma once

#include <array>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/block_file.hpp"

namespace kfk {

/// The tables, in the order of DSFINVK_CSV_FILES.
enum class Table : int {
    references,
    transactions,
    allocation_groups,
    transactions_vat,
    datapayment,
    lines,
    lines_vat,
    itemamounts,
    subitems,
    cashpointclosing,
    pa,
    cashregister,
    location,
    slaves,
    tse,
    vat,
    transactions_tse,
    businesscases,
    cash_per_currency,
    payment,
};
inline constexpr int TABLE_COUNT = 20;

/// File names of the set, in their canonical order.
extern const std::array<std::string_view, TABLE_COUNT> DSFINVK_CSV_FILES;

inline constexpr std::string_view DEFAULT_SEPERATOR = ";";
inline constexpr std::string_view CSV_RECORD_END = "\r\n";

/// Named defaults of the writers.
inline constexpr std::string_view DEFAULT_EMPTY = "";
inline constexpr std::string_view DEFAULT_QUANT_MEASUR = "Stück";
inline constexpr double DEFAULT_QUANT_FACTOR = 1.0;
inline constexpr std::string_view DEFAULT_CURRENCY = "EUR";
inline constexpr std::string_view DEFAULT_AMOUNT = "0.0";
inline constexpr std::string_view DEFAULT_POS_ID_START = "defaultPOS";
inline constexpr std::string_view DEFAULT_ARTICLE_TEXT = "FEHLENDER TEXT - VERGESSEN ODER HINWEIS AUF UNSTIMMIGKEIT";

[[nodiscard]] std::string_view file_name(Table t) noexcept;
/// The header row (column names joined by ";"), without record end.
[[nodiscard]] std::string_view header_row(Table t) noexcept;
/// Number of columns of a table.
[[nodiscard]] int column_count(Table t) noexcept;

/// The three key columns that begin every row, already rendered.
struct ClosingKey {
    std::string kasse_id;    // Z_KASSE_ID
    std::string erstellung;  // Z_ERSTELLUNG
    std::string z_nr;        // Z_NR
};

/// Records of the 20 tables collected in memory, each rendered and ended
/// with CR LF: one closing's rows, converted apart from the files they go to.
class RowBuffer {
public:
    virtual ~RowBuffer() = default;
    RowBuffer() = default;
    RowBuffer(const RowBuffer&) = default;
    RowBuffer(RowBuffer&&) = default;
    RowBuffer& operator=(const RowBuffer&) = default;
    RowBuffer& operator=(RowBuffer&&) = default;

    /// Appends one record: the given fields joined by ";" and CR LF. Fields
    /// must already be rendered.
    void write_row(Table t, std::initializer_list<std::string_view> fields);
    /// Appends one record that begins with the closing key.
    void write_row(Table t, const ClosingKey& key, std::initializer_list<std::string_view> fields);
    /// Forgets the records and keeps the room.
    void clear() noexcept;
    void swap(RowBuffer& other) noexcept { rows_.swap(other.rows_); }

protected:
    /// Called when a table's records reach `full_at_` bytes; a buffer that
    /// keeps everything never reaches it.
    virtual void drain(std::size_t /*table*/) {}
    std::size_t full_at_ = static_cast<std::size_t>(-1);

    friend class CsvSet;  // takes over the records of other buffers
    std::array<std::string, TABLE_COUNT> rows_{};
};

/// The 20 files of one run, open for writing. Creating the set empties existing
/// files and writes the header rows; the destructor closes whatever is open.
/// Records collect in the buffer and go to their file in large blocks: one
/// write per block instead of one per few kilobytes.
class CsvSet : public RowBuffer {
public:
    /// Creates the 20 files in `dir` (which must exist). Throws
    /// FileSystemError naming the file when one cannot be created.
    explicit CsvSet(const std::filesystem::path& dir);
    ~CsvSet();
    CsvSet(const CsvSet&) = delete;
    CsvSet& operator=(const CsvSet&) = delete;

    /// Appends records collected elsewhere after those written so far, table
    /// by table, and clears `rows`.
    void write_rows(RowBuffer& rows);

    /// Flushes and closes all files; throws FileSystemError naming the first
    /// file that could not be written.
    void close();

private:
    // Writers that hold the set as a RowBuffer write through it: a full
    // table goes to its file at once.
    void drain(std::size_t table) override;
    void flush_if_full(std::size_t table);
    void flush(std::size_t table);
    std::filesystem::path dir_;
    std::array<BlockFile, TABLE_COUNT> files_{};
};

}  // namespace kfk
