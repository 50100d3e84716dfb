// What differs between two runs of the same conversion and nothing else: the
// log's clock (both of its formats) and the time stamp in the name of an
// unfinished set's folder. Header-only, so that the golden runner, which
// links nothing of ours, uses the same rule as the suites.
#pragma once

#include <regex>
#include <string>

namespace kfk::test {

inline const std::regex& unfinished_stamp_pattern() {
    static const std::regex stamp(R"(unvollstaendig-\d{8}-\d{6}(-\d+)?)");
    return stamp;
}

inline std::string masked_run_clock(const std::string& text) {
    static const std::regex clock(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3}|\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)");
    return std::regex_replace(std::regex_replace(text, clock, "<Zeit>"), unfinished_stamp_pattern(),
                              "unvollstaendig-<Zeit>");
}

}  // namespace kfk::test
