// The TAR reader and the log-message decoder: the test exports read member by
// member (ustar, GNU and PAX long names), the file names checked against the
// content, and a table of broken archives and members, each with its German
// error.
#include <gtest/gtest.h>

#include <sstream>

#include "export_fixture.hpp"
#include "tse/export_reader.hpp"
#include "tse/log_message.hpp"
#include "tse/tar_reader.hpp"

namespace kfk::tse {
namespace {

namespace fs = std::filesystem;

// Unpacks a whole archive with one TarReader into pairs of name and content, in archive order.
// next() has to come before read_content(), which takes the content of the member just returned.
// The pairs own their strings, so they outlive the stream and the reader.
std::vector<std::pair<std::string, std::string>> members_of(const std::string& bytes) {
    std::istringstream in(bytes);
    TarReader reader(in, bytes.size(), "test.tar");
    std::vector<std::pair<std::string, std::string>> out;
    while (const auto m = reader.next()) out.emplace_back(m->name, reader.read_content());
    return out;
}

TEST(TseTarReader, ReadsEveryLayoutAndTheNamesAgreeWithTheContent) {
    for (const char* tar : {"tse1_full.tar", "tse2_gnu.tar", "tse3_pax.tar"}) {
        const auto members = members_of(kfk::test::read_file(test::export_tar(tar)));
        ASSERT_GE(members.size(), 9u) << tar;
        EXPECT_EQ(members.front().first, "info.csv") << tar;
        std::size_t logs = 0;
        for (const auto& [name, data] : members) {
            // Members that are no log messages, such as info.csv, are passed over. The count of
            // logs keeps the loop from succeeding without having decoded anything.
            if (!looks_like_log_message(data)) continue;
            ++logs;
            const auto decoded = decode_log_message(data);
            // The message after << is evaluated only on failure, so std::get asks for the error
            // text only when the variant does not hold a LogMessage. The ASSERT also guards the
            // std::get<LogMessage> below.
            ASSERT_TRUE(std::holds_alternative<LogMessage>(decoded)) << name << ": " << std::get<std::string>(decoded);
            const auto parsed = parse_log_file_name(name);
            ASSERT_TRUE(parsed) << name;
            // An empty string means that name and content agree; otherwise the text tells the
            // difference.
            EXPECT_EQ(log_name_mismatch(*parsed, std::get<LogMessage>(decoded)), "") << name;
        }
        EXPECT_GE(logs, 6u) << tar;
    }
}

TEST(TseTarReader, FileNamesOfTheExport) {
    const auto tra = parse_log_file_name("Unixt_1799092542_Sig-27_Log-Tra_No-10_Finish_Client-K1-SERIAL-0001_Fc-2.log");
    ASSERT_TRUE(tra);
    EXPECT_EQ(tra->log_time, 1799092542);
    EXPECT_EQ(tra->signature_counter, 27u);
    EXPECT_EQ(tra->transaction_number, 10u);
    // The name says only Finish, and the parser gives the full operation name. The client id keeps
    // its own hyphens and ends before _Fc-2.
    EXPECT_EQ(tra->operation, "FinishTransaction");
    EXPECT_EQ(tra->client_id, "K1-SERIAL-0001");
    const auto sys = parse_log_file_name("Unixt_1799092500_Sig-2_Log-Sys_Initialize.log");
    ASSERT_TRUE(sys);
    EXPECT_FALSE(sys->transaction);
    EXPECT_EQ(sys->operation, "Initialize");
    // A name that does not fit gives no result at all, not a half-filled one. The second has a
    // letter where the time belongs; the third has Stop in place of Finish and no _Fc part.
    for (const char* other : {"info.csv", "Unixt_x_Sig-2_Log-Sys_Initialize.log", "Unixt_1_Sig-2_Log-Tra_No-3_Stop_Client-K.log",
                              "audit_0001.log"})
        EXPECT_FALSE(parse_log_file_name(other)) << other;
}

// The members of a real export with one changed by `change`.
std::string changed_export(const std::function<void(std::vector<std::pair<std::string, std::string>>&)>& change) {
    // The archive is packed anew after the change, so its headers fit the changed contents and the
    // fault lies in the member alone.
    auto members = members_of(kfk::test::read_file(test::export_tar("tse4_full.tar")));
    change(members);
    return test::tar_of(members);
}

// Returns a reference into the vector, so the caller edits the member in place. It throws when no
// name matches, since an unchanged archive would otherwise pass for a broken one.
std::string& first_with(std::vector<std::pair<std::string, std::string>>& members, std::string_view part) {
    for (auto& [name, data] : members)
        if (name.find(part) != std::string::npos) return data;
    throw std::runtime_error("no member " + std::string(part));
}

TEST(TseTarReader, BrokenInputGetsAClearGermanError) {
    const std::string good = kfk::test::read_file(test::export_tar("tse4_full.tar"));
    std::string wrong_size = good;
    // info.csv takes the first two blocks, the first log the next two.
    wrong_size.replace(1024 + 124, 11, "77777777777");  // the second member claims 8 GiB
    // With the checksum renewed, the size field is the only fault left in this header.
    test::renew_checksum(wrong_size, 1024);
    std::string checksum = good;
    // The checksum is left as it was: one flipped bit moves the sum of the header bytes by 32, so
    // the stored value no longer fits.
    checksum[2048 + 10] ^= 0x20;  // a byte of the third header's name
    struct Case {
        const char* what;
        std::string bytes;
        const char* error;
    };
    // Byte 700 lies 188 bytes past the first 512-byte header, and 1024 + 100 lies inside the
    // second one. The log without its counter is well-formed DER: a sequence of 14 bytes with an
    // integer (3) and an OID (11), and nothing after them. The tail of that OID is given with its
    // length of 8 because it holds zero bytes, at which a plain literal would end.
    const Case cases[] = {
        {"empty file", "", "leer, kein TAR-Archiv"},
        {"text file", std::string(2048, 'x'), "kein TAR-Archiv (ustar)"},
        {"cut inside a member", good.substr(0, 700), "abgeschnitten"},
        {"cut inside a header", good.substr(0, 1024 + 100), "abgeschnitten"},
        {"no end blocks", good.substr(0, good.size() - 1024), "Endeblöcke fehlen"},
        {"member larger than the archive", wrong_size, "größer als der Rest des Archivs"},
        {"broken header", checksum, "Kopfblock ist beschädigt"},
        {"trailing byte after a log",
         changed_export([](auto& m) { first_with(m, "_Finish_") += '\0'; }), "1 Bytes nach dem Ende der Nachricht"},
        {"log cut short", changed_export([](auto& m) { first_with(m, "_Start_").pop_back(); }), "DER fehlerhaft"},
        {"log without its counter",
         changed_export([](auto& m) { first_with(m, "_Start_") = "\x30\x0e\x02\x01\x02\x06\x09\x04" + std::string("\x00\x7f\x00\x07\x03\x07\x01\x01", 8); }),
         "zu wenige Elemente"},
        {"certificate that does not parse",
         changed_export([](auto& m) { first_with(m, "_X509.der")[3] ^= 0x01; }), "Zertifikat"},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.bytes);
        try {
            read_tse_exports({{&in, c.bytes.size(), "kaputt.tar"}}, {{"x", {0, 1}}});
            // Reached only when nothing was thrown. An exception of another type leaves the test
            // body and fails the test as well.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const TarError& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find("TAR-Export kaputt.tar: "), std::string::npos) << c.what << ": " << text;
            EXPECT_NE(text.find(c.error), std::string::npos) << c.what << ": " << text;
        }
    }
}

TEST(TseTarReader, UstarPrefixesAndNamesThatHoldControlCharacters) {
    // A name split into the ustar prefix and name fields.
    std::string prefixed = test::tar_of({{"Unixt_1_Sig-1_Log-Sys_Initialize.log", "x"}});
    // Offset 345 is the prefix field of a ustar header. The reader joins prefix and name with a
    // slash, and the checksum has to be renewed because the header changed.
    prefixed.replace(345, 6, "archiv");
    test::renew_checksum(prefixed, 0);
    EXPECT_EQ(members_of(prefixed).at(0).first, "archiv/Unixt_1_Sig-1_Log-Sys_Initialize.log");

    // A member of another kind is named in the findings, its escape sequence as text.
    const std::string bytes = test::tar_of({{"info.csv", "\"description:\"\n"}, {"\x1b[31mnotiz.txt", "hallo"}});
    std::istringstream in(bytes);
    const ExportReading reading = read_tse_exports({{&in, bytes.size(), "a.tar"}}, {});
    ASSERT_EQ(reading.findings.size(), 1u);
    EXPECT_EQ(reading.findings[0].kind, FindingKind::foreign_member);
    // The escape byte has to appear as the four characters \x1b, so that a terminal showing the
    // finding does not act on it.
    EXPECT_NE(reading.findings[0].text.find("Eintrag \\x1b[31mnotiz.txt in a.tar ist weder"), std::string::npos)
        << reading.findings[0].text;
}

TEST(TseTarReader, ACertificateOnlyExportServesTheLogsOfAnother) {
    const auto members = members_of(kfk::test::read_file(test::export_tar("tse4_full.tar")));
    std::vector<std::pair<std::string, std::string>> logs, certificates;
    // Splits the members by name and keeps their order within each half.
    for (const auto& m : members) (m.first.find("_X509.") != std::string::npos ? certificates : logs).push_back(m);
    const std::string log_tar = test::tar_of(logs), certificate_tar = test::tar_of(certificates);
    std::istringstream log_in(log_tar), certificate_in(certificate_tar);
    const std::string serial = "a3534d991ed5dccf6dd1807cae16c6d636bb2fb45ee6d13d29b18816e70ffd7b";
    // The logs come first and their certificates only in the second archive, so the result must
    // not depend on meeting a certificate before the logs it serves.
    const ExportReading reading = read_tse_exports(
        {{&log_in, log_tar.size(), "logs.tar"}, {&certificate_in, certificate_tar.size(), "zertifikate.tar"}},
        {{serial, {1, 3}}});
    // Both archives count towards one TSE, and the one without logs gives no finding of its own.
    ASSERT_EQ(reading.tses.size(), 1u);
    EXPECT_EQ(reading.tses[0].valid, 8u);
    EXPECT_TRUE(reading.tses[0].chain_valid) << reading.tses[0].chain;
    EXPECT_TRUE(reading.findings.empty());
}

}  // namespace
}  // namespace kfk::tse
