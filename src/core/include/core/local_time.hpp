// Local time as the logs and folder names show it.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace kfk {

/// The start and end lines of a run's log: "31/12/2023 23:59:05".
inline constexpr const char* DATE_TIME_FORMAT = "%d/%m/%Y %H:%M:%S";

/// `when` in local time, written by strftime with `format`.
std::string local_time_text(std::time_t when, const char* format);

/// Now in local time, in DATE_TIME_FORMAT.
std::string now_for_log();

}  // namespace kfk
