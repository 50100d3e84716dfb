// The fiscal-audit report printed at the end of a run.
#pragma once

#include <filesystem>
#include <stdexcept>

namespace kfk {

/// Raised when the report cannot go on: a file of the set cannot be read back
/// or a value in it cannot be parsed. The text names the file, the line and
/// the value. The CSV set itself is complete at that point.
class FiscalAuditError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Reads the finished CSV set in `csv_dir` back and prints the turnover
/// reconciliation and the numbering tests to standard output. Throws
/// FiscalAuditError when the set cannot be read back.
void fiscal_audit(const std::filesystem::path& csv_dir);

}  // namespace kfk
