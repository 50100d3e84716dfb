// One fiscal-audit report on a finished CSV set, for bench/run.sh, which
// measures its time and peak memory. The report goes to standard output.
//   fiscal_audit_bench CSV_DIR
#include <cstdio>
#include <exception>

#include "postprocessing/fiscal_audit.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fiscal_audit_bench CSV_DIR\n");
        return 2;
    }
    try {
        kfk::fiscal_audit(argv[1]);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fiscal_audit_bench: %s\n", e.what());
        return 1;
    }
}
