// The check of a closing's totals (recalculation, comparison, VAT ids) in one
// walk over its transactions against one walk per recalculation, on the same
// decoded closings. Each closing is decoded right before it is checked, as in
// a conversion run; only the check is timed, in processor time of the thread,
// the median of 7 runs over all files.
//   closing_check_bench FILE...
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <vector>

#include "core/console.hpp"
#include "core/json_reader.hpp"
#include "plausibility/recalculation.hpp"

namespace {

double thread_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The processor time of the checks of every file, decoding left out.
double check_all(kfk::JsonFileReader& reader, const std::vector<std::filesystem::path>& files,
                 kfk::TransactionWalks walks) {
    double checking = 0.0;
    for (const auto& file : files) {
        kfk::ReadResult read = reader.read(file);
        if (read.outcome != kfk::ReadOutcome::ok) throw std::runtime_error(read.error);
        kfk::json::Value& closing = read.document.at("cash_point_closing");
        const double start = thread_seconds();
        kfk::check_if_recalculation_of_business_case_and_full_amount_is_required(closing, closing.at("cash_statement"),
                                                                                 walks);
        checking += thread_seconds() - start;
    }
    return checking;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: closing_check_bench FILE...\n");
        return 2;
    }
    try {
        const std::vector<std::filesystem::path> files(argv + 1, argv + argc);
        kfk::set_console_lines_enabled(false);
        kfk::JsonFileReader reader;
        std::vector<double> single, per_recalculation;
        for (int run = 0; run < 7; ++run) {  // interleaved, so that a busy moment hits both alike
            per_recalculation.push_back(check_all(reader, files, kfk::TransactionWalks::one_per_recalculation));
            single.push_back(check_all(reader, files, kfk::TransactionWalks::single));
        }
        const auto median = [](std::vector<double> t) {
            std::sort(t.begin(), t.end());
            return t[t.size() / 2];
        };
        std::printf("files: %zu\n", files.size());
        std::printf("one walk per recalculation: %10.3f ms\n", median(per_recalculation) * 1e3);
        std::printf("one walk:                   %10.3f ms\n", median(single) * 1e3);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "closing_check_bench: %s\n", e.what());
        return 1;
    }
}
