/*
 * Rebuilds the byte string that a TSE signed for a finished transaction, from the values of its
 * log entry. The fields are joined as DER elements in a fixed order; a changed order, tag or
 * integer encoding gives other bytes, and a genuine signature no longer matches.
 */
#include "tse/signed_message.hpp"

#include <stdexcept>

#include "tse/der.hpp"

namespace kfk::tse {

namespace {

std::string oid_tlv(std::string_view dotted) {
    const auto content = der_oid_content(dotted);
    if (!content) throw std::invalid_argument("Keine gültige OID: " + std::string(dotted));
    std::string out;
    append_der_tlv(out, 0x06, *content);
    return out;
}

}  // namespace

std::string finish_transaction_signed_bytes(const FinishTransactionLog& log) {
    std::string out;
    out.reserve(160 + log.process_data.size() + log.client_id.size() + log.process_type.size());
    append_der_tlv(out, 0x02, der_integer_content(2));  // version
    out += oid_tlv(TRANSACTION_LOG_OID);
    append_der_tlv(out, 0x80, FINISH_OPERATION);         // [0] operationType
    append_der_tlv(out, 0x81, log.client_id);            // [1] clientId
    append_der_tlv(out, 0x82, log.process_data);         // [2] processData
    append_der_tlv(out, 0x83, log.process_type);         // [3] processType
    // The tags go from 0x83 to 0x85, as no element [4] is written. Number 5 becomes 85 01 05.
    append_der_tlv(out, 0x85, der_integer_content(log.transaction_number));  // [5] transactionNumber
    append_der_tlv(out, 0x04, log.serial);               // serialNumber
    std::string algorithm;                               // signatureAlgorithm, no parameters
    // The OID's complete element is nested in a SEQUENCE, whose length therefore covers the OID's
    // own tag and length bytes.
    append_der_tlv(algorithm, 0x30, oid_tlv(log.algorithm_oid));
    out += algorithm;
    append_der_tlv(out, 0x02, der_integer_content(log.signature_counter));
    append_der_tlv(out, 0x02, der_signed_integer_content(log.log_time));  // logTime (unixTime)
    return out;
}

}  // namespace kfk::tse
