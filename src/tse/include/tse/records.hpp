// What the signature check reads of a closing or of a DSFinV-K set: the TSE
// modules, the ids the register may have used as client id, and per
// transaction the values of its finish log message. Values keep the source's
// text; the check itself reads numbers and times out of them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kfk::tse {

struct ModuleRecord {
    std::string id;
    std::optional<std::string> serial;           ///< hex, either case
    std::optional<std::string> algorithm;        ///< name or OID
    std::optional<std::string> log_time_format;  ///< "unixTime", "utcTime", ...
    std::optional<std::string> certificate;      ///< Base64 of the DER certificate
    /// Base64 of the public point where the source names it apart from the
    /// certificate (the set's TSE_PUBLIC_KEY); otherwise the certificate's key.
    std::optional<std::string> public_key;
};

/// A terminal of the register: its id and its serial number.
struct Terminal {
    std::string id;
    std::string serial;
};

struct ClientIds {
    std::optional<std::string> register_serial;
    std::vector<Terminal> terminals;
};

struct TransactionRecord {
    std::string z_nr;
    std::string bon_id;
    std::string module_id;
    std::string terminal_id;  ///< the terminal that booked it, empty for the register itself
    bool has_finish = false;
    std::optional<std::string> transaction_number;
    std::optional<std::string> start_time;   ///< ISO 8601
    std::optional<std::string> finish_time;  ///< ISO 8601 (or unix seconds)
    std::optional<std::string> process_type;
    std::optional<std::string> process_data;  ///< the signed bytes
    std::optional<std::string> signature_counter;
    std::optional<std::string> signature;  ///< Base64
    /// Read from a set where a "\n" in the field may have been a line feed or
    /// the two characters: both readings are tried.
    std::optional<std::string> process_data_alternative;
    /// Set by a source that cannot give a signed value back exactly: the
    /// German reason why the transaction is not checkable.
    std::optional<std::string> unrecoverable;
};

/// One closing's TSE data (or, read from a set, one closing of it).
struct ClosingTse {
    std::string file;  ///< the source named in the report
    std::vector<ModuleRecord> modules;
    ClientIds clients;
    std::vector<TransactionRecord> transactions;
};

}  // namespace kfk::tse
