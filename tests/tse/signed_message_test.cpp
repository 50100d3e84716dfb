// The signed bytes of a finish log message, built by hand from the rule
// (TLVs of version to log time, no outer header, minimal DER) and compared
// with what the engine builds.
#include <gtest/gtest.h>

#include "tse/der.hpp"
#include "tse/signed_message.hpp"

namespace kfk::tse {
namespace {

std::string hex_bytes(std::string_view hex) {
    std::string out;
    // Reads two digits at a time and steps over blanks: "00 80" takes the pair at 0, skips 2, and
    // takes the pair at 3. A single digit left at the end would be dropped, so write each byte
    // with both digits.
    for (std::size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
        i += 2;
    }
    return out;
}

TEST(SignedMessage, HandBuiltVector) {
    FinishTransactionLog log;
    log.client_id = "K1";
    log.process_data = "";
    log.process_type = "Kassenbeleg-V1";
    // 128 and 127 sit on either side of the sign bit: 128 is 80 in hex and needs a leading 00 to
    // stay positive, 127 fits into one byte as 7F.
    log.transaction_number = 128;
    log.serial = std::string(32, '\xAB');
    log.algorithm_oid = "0.4.0.127.0.7.1.1.4.1.4";
    log.signature_counter = 127;
    log.log_time = 1700000000;

    std::string expected = hex_bytes("02 01 02");                              // version 2
    expected += hex_bytes("06 09 04 00 7F 00 07 03 07 01 01");                 // transaction log OID
    expected += hex_bytes("80 11") + "FinishTransaction";                      // [0] operationType
    expected += hex_bytes("81 02") + "K1";                                     // [1] clientId
    // Empty process data still gets its tag and a length of zero; leaving the element out would
    // change the signed bytes.
    expected += hex_bytes("82 00");                                            // [2] empty processData
    expected += hex_bytes("83 0E") + "Kassenbeleg-V1";                         // [3] processType
    expected += hex_bytes("85 02 00 80");                                      // [5] transactionNumber 128
    expected += hex_bytes("04 20") + std::string(32, '\xAB');                  // serialNumber
    // The sequence's length 0C is 12: two bytes of OID header and ten of content.
    expected += hex_bytes("30 0C 06 0A 04 00 7F 00 07 01 01 04 01 04");        // ecdsa-plain-SHA384
    expected += hex_bytes("02 01 7F");                                         // signatureCounter 127
    expected += hex_bytes("02 04 65 53 F1 00");                                // logTime 1700000000
    EXPECT_EQ(finish_transaction_signed_bytes(log), expected);
}

TEST(SignedMessage, LongProcessDataUsesLongFormLengths) {
    FinishTransactionLog log;
    log.algorithm_oid = "0.4.0.127.0.7.1.1.4.4.8";
    // A length up to 127 fits into the length byte itself. From 128 on, that byte is 80 plus the
    // number of length bytes that follow: 300 is 01 2C, two bytes, hence 82 01 2C after the tag
    // 82.
    for (const auto& [size, header] : {std::pair<std::size_t, std::string_view>{127, "82 7F"},
                                       {128, "82 81 80"},
                                       {255, "82 81 FF"},
                                       {300, "82 82 01 2C"}}) {
        log.process_data = std::string(size, 'x');
        const std::string bytes = finish_transaction_signed_bytes(log);
        EXPECT_NE(bytes.find(hex_bytes(header) + log.process_data), std::string::npos) << size;
    }
}

TEST(Der, MinimalIntegersAndOids) {
    EXPECT_EQ(der_integer_content(0), hex_bytes("00"));
    EXPECT_EQ(der_integer_content(127), hex_bytes("7F"));
    EXPECT_EQ(der_integer_content(128), hex_bytes("00 80"));
    EXPECT_EQ(der_integer_content(256), hex_bytes("01 00"));
    // All 64 bits set is the widest case: the leading 00 makes it nine bytes.
    EXPECT_EQ(der_integer_content(0xFFFFFFFFFFFFFFFFull), hex_bytes("00 FF FF FF FF FF FF FF FF"));
    EXPECT_EQ(der_signed_integer_content(-1), hex_bytes("FF"));
    // -128 would still fit into one byte as 80; -129 is the first that needs two.
    EXPECT_EQ(der_signed_integer_content(-129), hex_bytes("FF 7F"));
    EXPECT_EQ(der_unsigned_content(hex_bytes("00 00 80 01")), hex_bytes("00 80 01"));
    // The first two arcs share a byte, 1 * 40 + 2 = 42, or 2A. Larger arcs are split into groups
    // of seven bits: 840 is 6 * 128 + 72, giving 86 48.
    EXPECT_EQ(der_oid_content("1.2.840.10045.2.1"), hex_bytes("2A 86 48 CE 3D 02 01"));
    EXPECT_EQ(der_oid_content("1.3.36.3.3.2.8.1.1.11"), hex_bytes("2B 24 03 03 02 08 01 01 0B"));
    // No content for text that is not numeric, for a single arc, or for a first arc above 2.
    EXPECT_FALSE(der_oid_content("ecdsa"));
    EXPECT_FALSE(der_oid_content("1"));
    EXPECT_FALSE(der_oid_content("3.1"));
}

}  // namespace
}  // namespace kfk::tse
