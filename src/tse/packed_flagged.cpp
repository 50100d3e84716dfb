/*
 * Stores flagged transactions compactly and turns them back into full records. add() appends five
 * texts to a shared buffer and keeps their start and lengths, while the TSE label and the detail
 * become indexes into lists without repeats. unpack_into() walks the same lengths in the same
 * order, so both loops depend on the order of Part.
 */
#include "tse/packed_flagged.hpp"

#include "tse/check_run.hpp"

namespace kfk::tse {

std::uint32_t PackedFlagged::index_of(std::vector<std::string>& list,
                                      std::unordered_map<std::string, std::uint32_t>& index, const std::string& text) {
    // The list's size is the index a new text will get, so it is taken before push_back. A known
    // text keeps its first index.
    const auto [it, inserted] = index.try_emplace(text, static_cast<std::uint32_t>(list.size()));
    if (inserted) list.push_back(text);
    return it->second;
}

void PackedFlagged::add(const std::string& z_nr_text, const std::string& bon_id_text,
                        const std::string& transaction_number_text, const std::string& signature_counter_text,
                        const std::string& tse, const TransactionVerdict& verdict) {
    Entry& e = entries_.emplace_back();
    // Noted before the texts are appended, so it points at the first of them.
    e.text = texts_.size();
    const std::string empty;
    const std::string* parts[PARTS] = {&z_nr_text, &bon_id_text, &transaction_number_text, &signature_counter_text,
                                       verdict.client ? &verdict.client->terminal_id : &empty};
    for (int p = 0; p < PARTS; ++p) {
        e.length[p] = static_cast<std::uint32_t>(parts[p]->size());
        texts_ += *parts[p];
    }
    e.label = index_of(labels_, label_index_, tse);
    e.detail = index_of(details_, detail_index_, verdict.detail);
    e.verdict = verdict.verdict;
    e.reason = verdict.reason;
    e.form = verdict.form;
    // Kept apart from the terminal text, which is empty both without a client and when the
    // register itself matched.
    e.has_client = verdict.client.has_value();
    e.is_register = verdict.client && verdict.client->is_register;
}

// Unpacking needs the lists and not the indexes. An add() after this would still get right indexes
// but store known texts again.
void PackedFlagged::seal() {
    label_index_ = {};
    detail_index_ = {};
    entries_.shrink_to_fit();
    texts_.shrink_to_fit();
}

void PackedFlagged::unpack_into(FlaggedTransaction* out) const {
    for (const Entry& e : entries_) {
        std::string parts[PARTS];
        // A start of 10 with lengths 1, 3, 2, 2, 0 puts the texts at 10, 11, 14, 16 and 18.
        std::size_t at = e.text;
        for (int p = 0; p < PARTS; ++p) {
            parts[p] = texts_.substr(at, e.length[p]);
            at += e.length[p];
        }
        FlaggedTransaction& f = *out++;
        f.file = file_;
        f.z_nr = std::move(parts[z_nr]);
        f.bon_id = std::move(parts[bon_id]);
        f.transaction_number = std::move(parts[transaction_number]);
        f.signature_counter = std::move(parts[signature_counter]);
        f.tse = labels_[e.label];
        f.verdict.verdict = e.verdict;
        f.verdict.reason = e.reason;
        f.verdict.detail = details_[e.detail];
        f.verdict.form = e.form;
        // Without a client the target's field is left as it was, so `out` must point at fresh
        // records.
        if (e.has_client) f.verdict.client = ClientMatch{e.is_register, std::move(parts[terminal])};
    }
}

}  // namespace kfk::tse
