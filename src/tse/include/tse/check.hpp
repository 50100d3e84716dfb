// The check of one transaction's finish signature against its module.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "tse/algorithms.hpp"
#include "tse/ec_verifier.hpp"
#include "tse/records.hpp"
#include "tse/verdict.hpp"

namespace kfk::tse {

/// A module as the check uses it: what keeps its transactions from being
/// checked, found once, or its key, curve, serial and algorithm.
struct PreparedModule {
    std::string id;
    Unverifiable problem = Unverifiable::none;
    std::string detail;
    const SignatureAlgorithm* algorithm = nullptr;
    int curve_nid = 0;
    std::string curve_name;
    std::string point;
    std::string serial;  ///< raw bytes
    /// Identifies the TSE across closings: its serial in lower-case hex, or
    /// its module id when it has no readable serial.
    std::string tse_key;
};

PreparedModule prepare_module(const ModuleRecord& module);

/// The verifiers of one thread, one per key.
class VerifierCache {
public:
    /// nullptr when the point is not on the curve.
    EcVerifier* verifier_for(const PreparedModule& module);

private:
    std::unordered_map<std::string, std::unique_ptr<EcVerifier>> verifiers_;
};

/// Seconds since 1970 UTC of a log time: ISO 8601 with offset (the fraction
/// of a second dropped) or whole seconds; nullopt when unreadable.
std::optional<std::int64_t> log_time_seconds(std::string_view text);
/// A whole non-negative number in decimal digits; nullopt otherwise.
std::optional<std::uint64_t> counter_value(std::string_view text);

/// The verdict on one transaction. `module` is nullptr when the closing has
/// no module of the transaction's id. The client ids are tried in the order:
/// the transaction's own terminal, the register, the other terminals.
TransactionVerdict check_transaction(const TransactionRecord& transaction, const PreparedModule* module,
                                     const ClientIds& clients, VerifierCache& cache);

}  // namespace kfk::tse
