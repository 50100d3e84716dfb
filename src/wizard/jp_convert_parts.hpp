// What the conversion worker's two files share.
#pragma once

#include <exception>
#include <string>

namespace kfk::wizard {

/// The description of a failure caught as `failure`, in German when it is ours.
std::string describe(const std::exception_ptr& failure);

}  // namespace kfk::wizard
