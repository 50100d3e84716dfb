// One closing's flagged transactions, packed while a check runs beside the
// conversion: a year without signatures flags every one of its hundreds of
// thousands of transactions, and their full records (a dozen texts each,
// the file name and the TSE's label among them) would stand beside the
// conversion's own buffers until its end. Packed, the texts of a closing lie
// in one buffer and its file, labels and details are kept once; the check
// unpacks them into FlaggedTransaction records when the run is done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "tse/verdict.hpp"

namespace kfk::tse {

struct FlaggedTransaction;

class PackedFlagged {
public:
    PackedFlagged() = default;
    explicit PackedFlagged(std::string file) : file_(std::move(file)) {}

    void add(const std::string& z_nr, const std::string& bon_id, const std::string& transaction_number,
             const std::string& signature_counter, const std::string& tse, const TransactionVerdict& verdict);

    /// No more entries: frees what add() needed to keep each text once.
    void seal();

    [[nodiscard]] std::size_t size() const noexcept { return entries_.size(); }
    /// Writes the records in their order to out[0], ..., out[size() - 1].
    void unpack_into(FlaggedTransaction* out) const;

private:
    // The texts of an entry, in this order, one after the other in texts_.
    enum Part { z_nr, bon_id, transaction_number, signature_counter, terminal, PARTS };
    struct Entry {
        std::uint64_t text = 0;  ///< where its texts begin in texts_
        std::uint32_t length[PARTS] = {};
        std::uint32_t label = 0;   ///< index into labels_
        std::uint32_t detail = 0;  ///< index into details_
        Verdict verdict = Verdict::not_checkable;
        Unverifiable reason = Unverifiable::none;
        DataForm form = DataForm::literal;
        bool has_client = false;
        bool is_register = false;
    };
    static std::uint32_t index_of(std::vector<std::string>& list, std::unordered_map<std::string, std::uint32_t>& index,
                                  const std::string& text);

    std::string file_;
    std::vector<std::string> labels_;
    std::vector<std::string> details_;
    std::unordered_map<std::string, std::uint32_t> label_index_;
    std::unordered_map<std::string, std::uint32_t> detail_index_;
    std::string texts_;
    std::vector<Entry> entries_;
};

}  // namespace kfk::tse
