// One run of the filtered export on a finished CSV set, for bench/run.sh,
// which times it against `cp -r` of the same set.
//   sub_parser_bench CSV_DIR OUT_DIR FROM_Z TO_Z
#include <cstdio>
#include <exception>

#include "postprocessing/sub_parser.hpp"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: sub_parser_bench CSV_DIR OUT_DIR FROM_Z TO_Z\n");
        return 2;
    }
    try {
        const kfk::RunResult result = kfk::run_sub_parser({argv[1], "ZNR", argv[3], argv[4], argv[2]});
        std::printf("%s\n", result.message.c_str());
        return result.status ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sub_parser_bench: %s\n", e.what());
        return 1;
    }
}
