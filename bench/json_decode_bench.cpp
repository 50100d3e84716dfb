// Decode throughput of our JSON document type against simdjson's bare parse of
// the same text. Usage: json_decode_bench FILE... (or no argument: a large
// closing made from the bundled examples by repeating their transactions).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <simdjson.h>

#include "core/json_reader.hpp"
#include "core/render.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Binary mode keeps the bytes as they are on disk, so the sizes summed in main are the file sizes.
std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One closing with `copies` times the transactions of an example closing.
std::string inflate_example(const std::filesystem::path& example, int copies) {
    kfk::json::Value doc = kfk::parse_json(read_all(example));
    auto& closing = doc.at("cash_point_closing");
    auto& transactions = closing.at("transactions").as_array();
    // The loop below appends to transactions, so it walks a copy; growing the array while
    // iterating over it would invalidate the iterators.
    const kfk::json::Array original = transactions;
    // Starts at 1 because the document already holds one set: with 4000 copies, 3999 are appended.
    for (int i = 1; i < copies; ++i)
        for (const kfk::json::Value& t : original) transactions.push_back(t);
    return kfk::compact_json(doc);
}

// Sorts the run times and takes the middle one, index 3 of 7, so a slow first run that grows
// buffers hardly counts. runs must be at least 1.
template <class F>
double median_seconds(int runs, F&& f) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        f();
        t.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> texts;
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) texts.push_back(read_all(argv[i]));
    } else {
        const std::filesystem::path example = std::filesystem::path(KFK_SOURCE_DIR) / "examples" / "json_Z0041_2024-03-11.json";
        texts.push_back(inflate_example(example, 4000));
    }
    std::size_t bytes = 0;
    for (auto& t : texts) {
        bytes += t.size();
        // Reserved before the clock starts; this changes the capacity, not the size, so bytes
        // stays the length of the text alone.
        t.reserve(t.size() + simdjson::SIMDJSON_PADDING);  // as the padded copies of the bare parse
    }

    simdjson::dom::parser dom;
    std::vector<simdjson::padded_string> padded;
    for (const auto& t : texts) padded.emplace_back(t);
    const double bare = median_seconds(7, [&] {
        for (const auto& p : padded) {
            simdjson::dom::element e;
            if (dom.parse(p).get(e)) std::abort();
        }
    });

    kfk::JsonFileReader reader;
    const double ours = median_seconds(7, [&] {
        // The same strings are decoded in all seven runs, so this relies on decode_in_place
        // leaving a text it can decode again. Each document is destroyed within its iteration,
        // which puts that cost in the timing.
        for (auto& t : texts) {
            const kfk::json::Document v = reader.decode_in_place(t);
            if (v.is_null()) std::abort();
        }
    });

    const double mb = static_cast<double>(bytes) / 1e6;
    std::printf("input: %zu file(s), %.1f MB\n", texts.size(), mb);
    std::printf("simdjson DOM parse:        %8.1f MB/s\n", mb / bare);
    std::printf("decode into our document:  %8.1f MB/s\n", mb / ours);
    // The target is only printed; the exit status does not depend on it. With 0.010 s bare and
    // 0.018 s ours the ratio is 1.80.
    std::printf("cost ratio (ours / bare):  %8.2f  (target <= 2.0)\n", ours / bare);
    return 0;
}
