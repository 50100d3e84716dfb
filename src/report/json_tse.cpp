// Bericht.json's part for the TSE signature check.
#include "json_parts.hpp"

namespace kfk::report {

// Adds one member to the object that the caller has open in `w`. When the check did not run, the
// "tse" object holds nothing but "ran": false, so a reader of the JSON has to look at "ran" before
// it expects counts or lists.
void tse_json(JsonWriter& w, const TseSection& t, unsigned threads) {
    w.key("tse").begin_object();
    w.key("ran").value(t.ran);
    if (t.ran) {
        w.key("valid").value(count(t.valid));
        w.key("invalid").value(count(t.invalid));
        w.key("not_checkable").value(count(t.not_checkable));
        w.key("log_file").value(t.log_file);
        w.key("findings").begin_array();
        for (const TseFindingKind& k : t.kinds) {
            w.begin_object();
            w.key("verdict").value(k.verdict);
            w.key("reason").value(k.reason);
            w.key("count").value(count(k.count));
            w.end_object();
        }
        w.end_array();
        w.key("counter_breaks").begin_array();
        for (const TseCounterBreak& b : t.breaks) {
            w.begin_object();
            w.key("tse").value(b.tse);
            w.key("counter").value(b.counter);
            w.key("file").value(b.file);
            // Written as the number 17 for "17" but as a string for "A17", so the JSON type can
            // differ from entry to entry.
            w.key("z_nr").z_nr(b.z_nr);
            w.key("bon_id").value(b.bon_id);
            w.key("value").value(b.value);
            w.key("previous_bon_id").value(b.previous_bon_id);
            w.key("previous_value").value(b.previous_value);
            w.end_object();
        }
        w.end_array();
        // Every transaction of a year without signatures is here: its
        // hundreds of thousands of entries are rendered on every core.
        w.key("flagged").begin_array();
        // The lambda may run on several threads at once, so it writes through its own part writer
        // `e` and must leave `w` alone. Up to 4096 entries make a single run on one thread; 4097
        // make two.
        parallel_elements(w, t.flagged, threads, [](JsonWriter& e, const FlaggedSignature& f) {
            e.begin_object();
            e.key("verdict").value(f.verdict);
            e.key("reason").value(f.reason);
            e.key("detail").value(f.detail);
            e.key("file").value(f.file);
            e.key("z_nr").z_nr(f.z_nr);
            e.key("bon_id").value(f.bon_id);
            e.end_object();
        });
        w.end_array();
    }
    w.end_object();
}

}  // namespace kfk::report
