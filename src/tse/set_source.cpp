#include "tse/set_source.hpp"

#include <fmt/format.h>

#include <initializer_list>
#include <stdexcept>
#include <unordered_map>

#include "core/csv_table.hpp"

namespace kfk::tse {

namespace fs = std::filesystem;

namespace {

// Visits the rows of one file of the set with the named columns in the named
// order. A file the set lacks gives no rows.
using Names = std::initializer_list<std::string_view>;

struct MissingColumn : std::runtime_error {
    using std::runtime_error::runtime_error;
};

template <class Header>
std::vector<std::size_t> columns_named(const Header& header, Names names, const fs::path& file) {
    std::vector<std::size_t> indices;
    for (const std::string_view name : names) {
        std::size_t i = 0;
        while (i < header.size() && header[i] != name) ++i;
        if (i == header.size()) throw MissingColumn(fmt::format("Die Spalte {} fehlt in {}", name, file.string()));
        indices.push_back(i);
    }
    return indices;
}

// A table of a set is read only as the regular file it is: a link could
// make the check read, and quote, any file of the machine; a pipe or a
// device would never end. Whether it is there at all is the link's own
// business, not its target's.
bool is_in_the_set(const fs::path& file) {
    const fs::file_status status = fs::symlink_status(file);
    if (!fs::exists(status)) return false;
    if (fs::is_symlink(status))
        throw std::runtime_error(
            fmt::format("Die Datei {} ist eine symbolische Verknüpfung und wird nicht gelesen", file.string()));
    if (!fs::is_regular_file(status))
        throw std::runtime_error(fmt::format("Die Datei {} ist keine gewöhnliche Datei und wird nicht gelesen", file.string()));
    return true;
}

// Runs `read` and turns the reader's failures into a German description.
template <class Read>
void read_set_file(const fs::path& file, Read&& read) {
    try {
        read();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const MissingColumn&) {
        throw;
    } catch (const std::exception& e) {
        throw std::runtime_error(fmt::format("Die Datei {} ist nicht lesbar: {}", file.string(), e.what()));
    }
}

// Visits the rows of one file of the set with the named columns in the named
// order. A file the set lacks gives no rows.
void visit_columns(const fs::path& file, Names names, const std::function<void(std::span<const std::string_view>)>& on_row) {
    if (!is_in_the_set(file)) return;
    auto choose = [&](const CsvHeader& header) { return columns_named(header, names, file); };
    read_set_file(file, [&] { read_csv_file(file, choose, [&](const CsvRow& row) { on_row(row.fields); }); });
}

// Visits the rows of transactions_tse.csv like visit_columns(), and tells
// which rows a carriage return cut short. The conversion writes the process
// data unquoted unless it holds ";" or begins with a quote, so a carriage
// return in it ends the record early: such a record ends in a bare CR, where
// the set ends every row in CR LF. The pieces after it, up to the row's real
// end, are no rows of their own and are left out.
void visit_tse_rows(const fs::path& file, Names names,
                    const std::function<void(std::span<const std::string_view>, bool cut)>& on_row) {
    if (!is_in_the_set(file)) return;
    std::vector<std::size_t> indices;
    std::vector<std::string_view> chosen;
    bool header_seen = false, in_cut_row = false;
    read_set_file(file, [&] {
        scan_csv_records(file, CsvDialect{}, [&](const CsvRawRecord& record) {
            const bool cut = record.line_end == CsvLineEnd::cr;
            if (in_cut_row) {
                in_cut_row = cut;
                return;
            }
            in_cut_row = cut;
            if (record.empty_line) return;
            if (!header_seen) {
                indices = columns_named(record.fields, names, file);
                header_seen = true;
                return;
            }
            chosen.clear();
            for (const std::size_t i : indices) chosen.push_back(i < record.fields.size() ? record.fields[i] : "");
            on_row(chosen, cut);
        });
    });
}

// Closings are told apart by the three key columns every file begins with.
std::string closing_key(std::span<const std::string_view> f) {
    return fmt::format("{}\x1f{}\x1f{}", f[0], f[1], f[2]);
}

std::optional<std::string> text_or_nullopt(std::string_view field) {
    if (field.empty()) return std::nullopt;
    return std::string(field);
}

ModuleRecord module_of_row(std::span<const std::string_view> f) {
    ModuleRecord m;
    m.id = std::string(f[3]);
    m.serial = text_or_nullopt(f[4]);
    m.algorithm = text_or_nullopt(f[5]);
    m.log_time_format = text_or_nullopt(f[6]);
    m.public_key = text_or_nullopt(f[7]);
    // The conversion splits the certificate's text over two columns.
    m.certificate = text_or_nullopt(std::string(f[8]) + std::string(f[9]));
    return m;
}

// A row of transactions_tse.csv; TERMINAL_ID comes from transactions.csv.
TransactionRecord transaction_of_row(std::span<const std::string_view> f, bool cut) {
    TransactionRecord t;
    t.z_nr = std::string(f[2]);
    t.bon_id = std::string(f[3]);
    t.module_id = std::string(f[4]);
    t.transaction_number = text_or_nullopt(f[5]);
    t.start_time = text_or_nullopt(f[6]);
    // The conversion leaves every finish column empty when the closing has no
    // finish record; an empty process data alone is a value of its own.
    const std::string_view end = f[7], type = f[8], counter = f[9], signature = f[10], data = f[12];
    t.has_finish = !end.empty() || !type.empty() || !counter.empty() || !signature.empty() || !data.empty();
    if (t.has_finish) {
        t.finish_time = text_or_nullopt(end);
        t.process_type = text_or_nullopt(type);
        t.signature_counter = text_or_nullopt(counter);
        t.signature = text_or_nullopt(signature);
        ProcessDataReadings readings = process_data_readings(data);
        t.process_data = std::move(readings.literal);
        t.process_data_alternative = std::move(readings.line_feeds);
    }
    if (cut) t.unrecoverable = "Vorgangsdaten im Export nicht wiederherstellbar: ein Wagenrücklauf trennt die Zeile";
    return t;
}

}  // namespace

ProcessDataReadings process_data_readings(std::string_view field) {
    ProcessDataReadings readings{std::string(field), std::nullopt};
    if (field.find("\\n") == std::string_view::npos) return readings;
    std::string line_feeds;
    line_feeds.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 1 < field.size() && field[i + 1] == 'n') {
            line_feeds += '\n';
            ++i;
        } else {
            line_feeds += field[i];
        }
    }
    readings.line_feeds = std::move(line_feeds);
    return readings;
}

std::vector<ClosingTse> read_set_tse(const fs::path& set_folder) {
    std::vector<ClosingTse> closings;
    std::unordered_map<std::string, std::size_t> index;
    const std::string source = (set_folder / "transactions_tse.csv").string();
    visit_tse_rows(set_folder / "transactions_tse.csv",
                   {"Z_KASSE_ID", "Z_ERSTELLUNG", "Z_NR", "BON_ID", "TSE_ID", "TSE_TANR", "TSE_TA_START", "TSE_TA_ENDE",
                    "TSE_TA_VORGANGSART", "TSE_TA_SIGZ", "TSE_TA_SIG", "TSE_TA_FEHLER", "TSE_VORGANGSDATEN"},
                   [&](std::span<const std::string_view> f, bool cut) {
                       auto [it, inserted] = index.try_emplace(closing_key(f), closings.size());
                       if (inserted) closings.emplace_back().file = source;
                       closings[it->second].transactions.push_back(transaction_of_row(f, cut));
                   });
    if (closings.empty()) return closings;
    auto closing_of = [&](std::span<const std::string_view> f) -> ClosingTse* {
        const auto it = index.find(closing_key(f));
        return it == index.end() ? nullptr : &closings[it->second];
    };

    visit_columns(set_folder / "tse.csv",
                  {"Z_KASSE_ID", "Z_ERSTELLUNG", "Z_NR", "TSE_ID", "TSE_SERIAL", "TSE_SIG_ALGO", "TSE_ZEITFORMAT",
                   "TSE_PUBLIC_KEY", "TSE_ZERTIFIKAT_I", "TSE_ZERTIFIKAT_II"},
                  [&](std::span<const std::string_view> f) {
                      if (ClosingTse* c = closing_of(f)) c->modules.push_back(module_of_row(f));
                  });
    visit_columns(set_folder / "cashregister.csv", {"Z_KASSE_ID", "Z_ERSTELLUNG", "Z_NR", "KASSE_SERIENNR"},
                  [&](std::span<const std::string_view> f) {
                      if (ClosingTse* c = closing_of(f)) c->clients.register_serial = text_or_nullopt(f[3]);
                  });
    visit_columns(set_folder / "slaves.csv", {"Z_KASSE_ID", "Z_ERSTELLUNG", "Z_NR", "TERMINAL_ID", "TERMINAL_SERIENNR"},
                  [&](std::span<const std::string_view> f) {
                      ClosingTse* c = closing_of(f);
                      if (c && !f[4].empty()) c->clients.terminals.push_back({std::string(f[3]), std::string(f[4])});
                  });

    // The terminal that booked a receipt, for the receipts that have TSE rows.
    std::unordered_map<std::string, std::vector<TransactionRecord*>> by_receipt;
    for (std::size_t i = 0; i < closings.size(); ++i)
        for (TransactionRecord& t : closings[i].transactions) {
            const std::string key = fmt::format("{}\x1f{}", i, t.bon_id);
            by_receipt[key].push_back(&t);
        }
    visit_columns(set_folder / "transactions.csv", {"Z_KASSE_ID", "Z_ERSTELLUNG", "Z_NR", "BON_ID", "TERMINAL_ID"},
                  [&](std::span<const std::string_view> f) {
                      if (f[4].empty()) return;
                      const auto closing = index.find(closing_key(f));
                      if (closing == index.end()) return;
                      const auto it = by_receipt.find(fmt::format("{}\x1f{}", closing->second, f[3]));
                      if (it == by_receipt.end()) return;
                      for (TransactionRecord* t : it->second) t->terminal_id = std::string(f[4]);
                  });
    return closings;
}

}  // namespace kfk::tse
