#include "conversion/run_parser.hpp"

#include "core/log.hpp"
#include "run_parts.hpp"

namespace kfk {

int log_level_for_verbosity(int verbose) noexcept {
    switch (verbose) {
        case 1: return log::CRITICAL;
        case 2: return log::ERROR;
        case 3: return log::WARNING;
        case 4: return log::INFO;
        default: return verbose >= 5 ? log::DEBUG : log::WARNING;
    }
}

RunResult run_parser(const RunParserArgs& args) {
    using namespace run_parts;

    if (!args.readability) return run_after_check(args);
    if (!can_check_in_run(args)) return check_then_run(args);
    return run_with_check_inside(args);
}

}  // namespace kfk
