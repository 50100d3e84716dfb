#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "conversion/certificate.hpp"
#include "support/test_support.hpp"

namespace kfk {
namespace {

// Certificates made with the openssl command-line tool; the expected keys were
// cut out of `openssl pkey -pubin -outform DER` (the BIT STRING content after
// its unused-bits octet), not by the code under test.
std::string master_data_file(const std::string& name) {
    return test::read_file(test::source_dir() / "tests" / "data" / "conversion" / "master" / name);
}

std::optional<std::string> decoded_text(std::string_view base64) {
    const auto bytes = decode_base64_lenient(base64);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

TEST(DecodeBase64Lenient, SkipsForeignCharactersAndStopsAfterTheFirstPaddedGroup) {
    struct Case {
        std::string_view text;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"QUJD", "ABC"},
        {"QUI=", "AB"},
        {"QQ==", "A"},
        {"Q\nU J\r\tD", "ABC"},
        {"QU-JD_", "ABC"},              // the URL-safe letters are not in the alphabet
        {"ÄQUJD", "ABC"},        // nor is any non-ASCII byte
        {"QQ==QUJD", "A"},              // the text ends with the padded group
        {"QUI=QUJD", "AB"},
        {"=QUJD", "ABC"},               // "=" before two data characters is no padding
        {"Q=UJD", "ABC"},
        {"QUJD====", "ABC"},
        {"QQ=Q=", std::string("A\x04", 2)},  // a data character after a lone "=" clears it
        {"QQ=QQ", std::string("A\x04\x10", 3)},
        {"QR==", "A"},                  // leftover bits are ignored
        {"", ""},
        {"Q", std::nullopt},
        {"QUJDQ", std::nullopt},
        {"QU", std::nullopt},
        {"QUI", std::nullopt},
        {"QQ=", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(decoded_text(c.text), c.bytes) << "input: " << c.text;
}

TEST(EncodeBase64, PadsTheLastGroup) {
    EXPECT_EQ(encode_base64({}), "");
    EXPECT_EQ(encode_base64({'A'}), "QQ==");
    EXPECT_EQ(encode_base64({'A', 'B'}), "QUI=");
    EXPECT_EQ(encode_base64({'A', 'B', 'C', 0xFF}), "QUJD/w==");
}

class PublicKeyTest : public ::testing::TestWithParam<std::string> {};

TEST_P(PublicKeyTest, IsTheSubjectPublicKeyBitStringInBase64) {
    const std::string certificate = master_data_file("tse_certificate_" + GetParam() + ".b64");
    const std::string expected = master_data_file("tse_certificate_" + GetParam() + ".public_key");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(get_public_key_from_pem_string(certificate), expected);

    // Broken into lines as a register may write it.
    std::string broken;
    for (std::size_t i = 0; i < certificate.size(); i += 64) broken += certificate.substr(i, 64) + "\r\n ";
    EXPECT_EQ(get_public_key_from_pem_string(broken), expected);

    // Bytes after the certificate do not matter.
    auto der = *decode_base64_lenient(certificate);
    der.insert(der.end(), {0x30, 0x03, 0x02, 0x01, 0x00});
    EXPECT_EQ(get_public_key_from_pem_string(encode_base64(der)), expected);
}

INSTANTIATE_TEST_SUITE_P(GeneratedCertificates, PublicKeyTest, ::testing::Values("ec", "rsa"));

TEST(PublicKey, IsEmptyForTextsThatAreNoCertificate) {
    const std::string certificate = master_data_file("tse_certificate_rsa.b64");
    const std::string not_certificates[] = {
        "",
        "aGVsbG8gd29ybGQ=",              // valid Base64 of "hello world"
        certificate.substr(0, 800),      // valid Base64, truncated DER
        certificate.substr(0, 801),      // one data character too many
        "MIIB",                          // a DER header without content
    };
    for (const std::string& text : not_certificates)
        EXPECT_EQ(get_public_key_from_pem_string(text), "") << text.substr(0, 40);
}

}  // namespace
}  // namespace kfk
