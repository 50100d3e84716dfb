// Signed TSE data made at test time: a module with a fresh key and
// certificate, and finish records signed by it.
#pragma once

#include <string>

#include "conversion/certificate.hpp"
#include "core/render.hpp"
#include "tse/algorithms.hpp"
#include "tse/certificate_key.hpp"
#include "tse/check.hpp"
#include "tse/records.hpp"
#include "tse/signed_message.hpp"
#include "test_signer/test_signer.hpp"

namespace kfk::tse::test {

inline std::string base64(std::string_view bytes) {
    return encode_base64(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

struct SignedModule {
    TestSigner signer;
    ModuleRecord record;
    const SignatureAlgorithm* algorithm;

    SignedModule(std::string_view curve, std::string_view algorithm_name, std::string id = "1")
        : signer(curve), algorithm(find_signature_algorithm(algorithm_name)) {
        record.id = std::move(id);
        record.serial = encode_hex(serial_of_public_point(signer.public_point()));
        record.algorithm = std::string(algorithm_name);
        record.log_time_format = "unixTime";
        record.certificate = base64(signer.certificate_der());
    }
};

inline ClientIds test_clients() { return {std::string("QM5-22-004711"), {{"T01", "QMM2-23-000318"}, {"T02", "QMM2-23-000327"}}}; }

/// The log message a TSE would have signed for `t` with client id `client`.
inline FinishTransactionLog log_of(const TransactionRecord& t, const SignedModule& m, const std::string& client) {
    FinishTransactionLog log;
    log.client_id = client;
    log.process_data = *t.process_data;
    log.process_type = *t.process_type;
    log.transaction_number = std::stoull(*t.transaction_number);
    log.serial = *decode_hex(*m.record.serial);
    log.algorithm_oid = std::string(m.algorithm->oid);
    log.signature_counter = std::stoull(*t.signature_counter);
    log.log_time = *log_time_seconds(*t.finish_time);
    return log;
}

/// Signs `t` again, after a test changed its values.
inline void resign(TransactionRecord& t, const SignedModule& m, const std::string& client) {
    t.signature = base64(m.signer.sign(*m.algorithm, finish_transaction_signed_bytes(log_of(t, m, client))));
}

/// A finish record of transaction `number`, signed with client id `client`.
inline TransactionRecord signed_transaction(const SignedModule& m, const std::string& client, std::uint64_t number = 8812,
                                            std::string process_data = "Beleg^12.80_0.00_0.00_0.00_0.00^12.80:Bar") {
    TransactionRecord t;
    t.z_nr = "41";
    t.bon_id = std::to_string(number - 7611);
    t.module_id = m.record.id;
    t.has_finish = true;
    t.transaction_number = std::to_string(number);
    t.start_time = "2024-03-11T07:12:10.000Z";
    t.finish_time = "2024-03-11T07:13:00.000Z";
    t.process_type = "Kassenbeleg-V1";
    t.process_data = std::move(process_data);
    t.signature_counter = std::to_string(2 * number + 1);
    resign(t, m, client);
    return t;
}

}  // namespace kfk::tse::test
