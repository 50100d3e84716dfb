// A check over many closings: every transaction verified on all cores, the
// counts per verdict and per TSE, the transactions that are not valid, and
// per TSE the first place where its counters stop rising.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tse/check.hpp"
#include "tse/packed_flagged.hpp"
#include "tse/records.hpp"
#include "tse/verdict.hpp"

namespace kfk::tse {

/// A transaction that is not valid, with what the report names of it.
struct FlaggedTransaction {
    std::string file;
    std::string z_nr;
    std::string bon_id;
    std::string transaction_number;
    std::string signature_counter;
    std::string tse;  ///< the TSE's label
    TransactionVerdict verdict;
};

/// The first place where a counter of a TSE does not rise.
struct SequenceBreak {
    std::string counter;  ///< "Transaktionsnummer" or "Signaturzähler"
    std::string file;
    std::string z_nr;
    std::string bon_id;
    std::uint64_t value = 0;
    std::string previous_bon_id;
    std::uint64_t previous_value = 0;
};

struct TseSummary {
    std::string label;  ///< "TSE 1 (Seriennr. 3f2a…)"
    std::array<std::size_t, 3> counts{};  ///< per Verdict
    std::size_t register_matches = 0;
    std::map<std::string, std::size_t> terminal_matches;
    std::optional<SequenceBreak> transaction_number_break;
    std::optional<SequenceBreak> signature_counter_break;
};

struct CheckResult {
    std::array<std::size_t, 3> counts{};  ///< per Verdict
    std::vector<TseSummary> tses;          ///< in order of first appearance
    std::vector<FlaggedTransaction> flagged;  ///< in input order
    /// Valid only in another form of the process data than the text as it
    /// stands (a set's "\n" undone, "\uXXXX" decoded), in input order.
    std::vector<FlaggedTransaction> rewritten;
    [[nodiscard]] std::size_t total() const { return counts[0] + counts[1] + counts[2]; }
    [[nodiscard]] std::size_t count(Verdict v) const { return counts[static_cast<std::size_t>(v)]; }
};

/// One closing's transactions checked and summed up per TSE, on any thread,
/// ready to join a check run in its place in the list (CheckRun::add_checked).
struct CheckedClosing {
    struct SequenceEntry {
        std::uint32_t index;  ///< position in the closing's transactions
        std::optional<std::int64_t> start;
        std::optional<std::int64_t> finish;
        std::optional<std::uint64_t> number;
        std::optional<std::uint64_t> counter;
    };
    /// A TSE as this closing saw it, in order of first appearance.
    struct Tse {
        std::string key;
        TseSummary summary;  ///< counts and client matches; no breaks yet
        std::vector<SequenceEntry> entries;
    };
    std::string file;
    std::vector<std::pair<std::string, std::string>> bon_and_z;  ///< per transaction
    std::array<std::size_t, 3> counts{};
    std::vector<Tse> tses;
    PackedFlagged flagged;
    std::vector<FlaggedTransaction> rewritten;
};

/// Checks one closing's transactions on the calling thread.
CheckedClosing check_closing(const ClosingTse& closing, VerifierCache& cache);

class CheckRun {
public:
    /// `threads` 0: one per usable core.
    explicit CheckRun(unsigned threads = 0);
    ~CheckRun();
    CheckRun(const CheckRun&) = delete;
    CheckRun& operator=(const CheckRun&) = delete;

    /// Verifies the transactions of one closing on the run's threads and
    /// records their verdicts.
    void add_closing(const ClosingTse& closing);
    /// Records a closing checked elsewhere; closings join in list order.
    void add_checked(CheckedClosing&& closing);
    /// The counts, the flagged transactions and the sequence checks; the
    /// flagged list is unpacked on `threads` threads (0: the run's own).
    [[nodiscard]] CheckResult finish(unsigned threads = 0);

    [[nodiscard]] unsigned threads() const noexcept { return static_cast<unsigned>(caches_.size()); }

private:
    struct SequenceEntry {
        std::uint32_t closing;
        CheckedClosing::SequenceEntry at;
    };
    struct TseState {
        TseSummary summary;
        std::vector<SequenceEntry> entries;
    };
    struct ClosingRef {
        std::string file;
        std::vector<std::pair<std::string, std::string>> bon_and_z;  ///< per transaction
    };

    TseState& tse_state(const std::string& key, const std::string& label);
    std::optional<SequenceBreak> first_break(const std::vector<SequenceEntry>& entries, bool by_number) const;

    std::vector<VerifierCache> caches_;
    std::map<std::string, std::size_t> tse_index_;
    std::vector<TseState> tses_;
    std::vector<ClosingRef> closings_;
    /// Per closing, in list order, until finish() unpacks them.
    std::vector<PackedFlagged> flagged_;
    CheckResult result_;
};

}  // namespace kfk::tse
