// The bytes a TSE signs when it finishes a transaction (BSI TR-03151 log
// message of a FinishTransaction): the TLVs of the log message from its
// version to its log time, concatenated without the SEQUENCE header around
// them and without the signature value.
#pragma once

#include <cstdint>
#include <string>

namespace kfk::tse {

/// The signed elements of one finish log message, as the TSE saw them.
struct FinishTransactionLog {
    std::string client_id;
    std::string process_data;  ///< the register's bytes, unescaped
    std::string process_type;
    std::uint64_t transaction_number = 0;
    std::string serial;  ///< the TSE's serial number as raw bytes (32 for SHA-256)
    std::string algorithm_oid;  ///< dotted, e.g. "0.4.0.127.0.7.1.1.4.1.4"
    std::uint64_t signature_counter = 0;
    std::int64_t log_time = 0;  ///< seconds since 1970 UTC (log time format unixTime)
};

/// OID of the transaction log (certifiedDataType).
inline constexpr const char* TRANSACTION_LOG_OID = "0.4.0.127.0.7.3.7.1.1";
inline constexpr const char* FINISH_OPERATION = "FinishTransaction";

/// The signed bytes; throws std::invalid_argument when the algorithm OID is
/// not an OID (the callers take it from their own table).
std::string finish_transaction_signed_bytes(const FinishTransactionLog& log);

}  // namespace kfk::tse
