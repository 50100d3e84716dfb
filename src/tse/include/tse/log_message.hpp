// The log messages of a TSE's export (BSI TR-03151): one DER SEQUENCE per
// message, transaction logs, system logs and audit logs. Every kind ends in
// the same five elements (serial number, signature algorithm, signature
// counter, log time, signature value); the signature covers the content of
// the SEQUENCE up to the signature value's TLV.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kfk::tse {

enum class LogKind { transaction, system, audit };

/// The values of a message; the texts point into the message's bytes.
struct LogMessage {
    LogKind kind = LogKind::transaction;
    std::string_view operation;  ///< operationType; empty for an audit log
    // Transaction logs only:
    std::string_view client_id;
    std::string_view process_data;
    std::string_view process_type;
    bool has_additional_data = false;  ///< additionalExternalData or additionalInternalData
    std::uint64_t transaction_number = 0;
    // Every log:
    std::string_view serial;         ///< raw bytes
    std::string_view algorithm_oid;  ///< the OID's content octets; dotted_oid() gives its text
    std::uint64_t signature_counter = 0;
    /// Seconds since 1970 UTC; a UTCTime or GeneralizedTime is read when it
    /// is a whole second in UTC ("…Z"), otherwise nullopt.
    std::optional<std::int64_t> log_time;
    std::string_view signed_bytes;  ///< into the message's bytes
    std::string_view signature;     ///< into the message's bytes
};

/// The dotted text of an OID's content octets; nullopt when they are no OID.
std::optional<std::string> dotted_oid(std::string_view content);

/// Decodes one message; its string_views point into `der`. A German
/// description of the fault when the bytes are no log message: broken DER,
/// bytes after the SEQUENCE, an element missing or out of order.
std::variant<LogMessage, std::string> decode_log_message(std::string_view der);

/// Whether `der` begins like a log message (a SEQUENCE whose first elements
/// are a version and one of the log OIDs): what tells a log member from a
/// certificate.
bool looks_like_log_message(std::string_view der);

/// The values a file name of the export states about its message:
/// Unixt_<time>_Sig-<counter>_Log-Tra_No-<number>_<Start|Update|Finish>_Client-<id>.log
/// and Unixt_<time>_Sig-<counter>_Log-Sys_<operation>.log, optionally with
/// "_Fc-<n>" before ".log". nullopt for a name of another form.
struct LogFileName {
    std::int64_t log_time = 0;
    std::uint64_t signature_counter = 0;
    bool transaction = false;
    std::uint64_t transaction_number = 0;
    std::string operation;  ///< "StartTransaction", …, or the system operation
    std::string client_id;
};
std::optional<LogFileName> parse_log_file_name(std::string_view name);

/// What a file name states against the message, in German ("Signaturzähler
/// 27 statt 28"); empty when the two agree.
std::string log_name_mismatch(const LogFileName& name, const LogMessage& message);

}  // namespace kfk::tse
