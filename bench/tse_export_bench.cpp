// Throughput of the cross-check with a TSE's TAR export: an export of N
// transactions (a Start and a Finish log each, two system logs before them)
// written to WORKDIR, and a set whose rows match every Finish.
//     tse_export_bench match WORKDIR N    reading and matching, no signature checks:
//                                         log messages per processor second (one thread)
//     tse_export_bench verify WORKDIR N   the same with every signature checked, and
//                                         the EC verifications of those messages alone
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/render.hpp"
#include "conversion/certificate.hpp"
#include "tse/algorithms.hpp"
#include "tse/certificate_key.hpp"
#include "tse/der.hpp"
#include "tse/ec_verifier.hpp"
#include "tse/export_check.hpp"
#include "test_signer/test_signer.hpp"
#include "test_signer/test_tar.hpp"

namespace {

using namespace kfk::tse;

// User plus system time of the whole process, summed over its threads. Time spent waiting, for
// instance on the disk, does not count, so only differences between two calls mean anything here.
double processor_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Writes one archive member at the current end of the stream. The end of the archive is not marked
// here; write() does that once, after the last member.
void put_member(std::ofstream& out, const std::string& name, const std::string& data) {
    out << tar_member(name, data);
}

// Holds the test key together with the set that the export must match. `serial` is computed from
// `signer`, so `signer` has to stay declared before it. write() appends to `set` without clearing
// it, so one object serves one export; a second call would list the module and every transaction
// twice.
struct Bench {
    TestSigner signer{"brainpoolP384r1"};
    // Plain ECDSA signatures are r and s side by side. On a 384-bit curve that is 48 + 48 = 96
    // bytes, the length that log() and write() count on; another curve needs both changed.
    const SignatureAlgorithm* algorithm = find_signature_algorithm("ecdsa-plain-SHA384");
    std::string serial = serial_of_public_point(signer.public_point());
    std::string client = "QM5-22-004711";
    std::vector<std::string> signed_messages, signatures;  // for the reference, when signed
    ClosingTse set;

    // Builds one log message as DER. The elements are appended in the order in which they are
    // signed, so moving one changes the signed bytes. The result is a SEQUENCE of `body` followed
    // by the signature as an OCTET STRING.
    std::string log(const char* operation, const std::string& data, std::uint64_t number, std::uint64_t counter,
                    std::int64_t time, bool sign) {
        std::string body;
        append_der_tlv(body, 0x02, der_integer_content(2));
        append_der_tlv(body, 0x06, *der_oid_content("0.4.0.127.0.7.3.7.1.1"));
        append_der_tlv(body, 0x80, operation);
        append_der_tlv(body, 0x81, client);
        append_der_tlv(body, 0x82, data);
        append_der_tlv(body, 0x83, "Kassenbeleg-V1");
        append_der_tlv(body, 0x85, der_integer_content(number));
        append_der_tlv(body, 0x04, serial);
        std::string oid;
        append_der_tlv(oid, 0x06, *der_oid_content(algorithm->oid));
        append_der_tlv(body, 0x30, oid);
        append_der_tlv(body, 0x02, der_integer_content(counter));
        // The time is a signed 64-bit value and takes the signed encoder, unlike the unsigned
        // transaction number and counter.
        append_der_tlv(body, 0x02, der_signed_integer_content(time));
        // Without signing, 96 filler bytes keep the message as long as a signed one, so the same
        // offsets hold in both modes.
        const std::string signature = sign ? signer.sign(*algorithm, body) : std::string(96, '\x5a');
        // Message and signature are stored at the same index; the reference loop in main() pairs
        // them that way.
        if (sign) {
            signed_messages.push_back(body);
            signatures.push_back(signature);
        }
        // The signature covers `body` alone, neither the outer SEQUENCE header nor itself. It goes
        // last, so a finished message ends with the signature's 96 bytes.
        std::string content = body;
        append_der_tlv(content, 0x04, signature);
        std::string message;
        append_der_tlv(message, 0x30, content);
        return message;
    }

    // Writes the archive and fills `set` from the same values in one loop, so each record agrees
    // with its Finish log. The stream is closed when the function returns; only then may the file
    // be read.
    std::filesystem::path write(const std::filesystem::path& dir, long n, bool sign) {
        const std::filesystem::path file = dir / "tse_export_bench.tar";
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        // The module carries neither certificate nor public key; the certificate is only in the
        // archive. Its serial is hex text here, while the logs hold the raw bytes.
        set.modules.push_back({.id = "1", .serial = kfk::encode_hex(serial), .algorithm = std::string(algorithm->name),
                               .log_time_format = std::string("unixTime"), .certificate = std::nullopt,
                               .public_key = std::nullopt});
        set.clients.register_serial = client;
        for (long i = 0; i < n; ++i) {
            const auto number = static_cast<std::uint64_t>(i + 1);
            // One Finish per minute, with its Start 30 seconds earlier, so times rise along with
            // the counters: offsets -30 and 0 for the first transaction, 30 and 60 for the second.
            const std::int64_t time = 1704178800 + 60 * i;
            const std::string data = "Beleg^" + std::to_string(i % 97) + ".80_0.00_0.00_0.00_0.00^12.80:Bar";
            // The counter in the name must equal the one in the message: 2 * i + 3 is 2 * number +
            // 1, as number is i + 1. The first transaction has counters 3 and 4, the second 5 and
            // 6.
            put_member(out, "Unixt_" + std::to_string(time - 30) + "_Sig-" + std::to_string(2 * i + 3) + "_Log-Tra_No-" +
                                std::to_string(number) + "_Start_Client-" + client + ".log",
                       log("StartTransaction", "", number, 2 * number + 1, time - 30, sign));
            const std::string finish = log("FinishTransaction", data, number, 2 * number + 2, time, sign);
            put_member(out, "Unixt_" + std::to_string(time) + "_Sig-" + std::to_string(2 * i + 4) + "_Log-Tra_No-" +
                                std::to_string(number) + "_Finish_Client-" + client + ".log",
                       finish);
            // The reference is valid only until the next emplace_back, which may move the records.
            TransactionRecord& t = set.transactions.emplace_back();
            t.bon_id = std::to_string(number);
            t.module_id = "1";
            t.has_finish = true;
            t.transaction_number = std::to_string(number);
            t.start_time = std::to_string(time - 30);
            t.finish_time = std::to_string(time);
            t.process_type = "Kassenbeleg-V1";
            t.process_data = data;
            t.signature_counter = std::to_string(2 * number + 2);
            // Taken from the end of the message, because `signatures` stays empty when nothing is
            // signed.
            const std::string signature = finish.substr(finish.size() - 96);
            t.signature = kfk::encode_base64(std::vector<std::uint8_t>(signature.begin(), signature.end()));
        }
        put_member(out, kfk::encode_hex(serial) + "_X509.der", signer.certificate_der());
        // Two zero blocks of 512 bytes end a TAR archive.
        out << std::string(1024, '\0');
        return file;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: tse_export_bench match|verify WORKDIR N\n");
        return 2;
    }
    const std::string mode = argv[1];
    const long n = std::atol(argv[3]);
    // atol gives 0 for text that is no number, so such an N is refused here as well.
    if ((mode != "match" && mode != "verify") || n < 1) return 2;
    const bool verify = mode == "verify";
    Bench bench;
    const std::filesystem::path tar = bench.write(argv[2], n, verify);

    // Starts after the export is written and signed, so neither is part of the figure.
    const double before = processor_seconds();
    const auto ranges = set_tanr_ranges({bench.set});
    const CrossCheckResult result = compare_with_exports({bench.set}, read_tse_export_files({tar}, ranges, verify));
    const double checked = processor_seconds() - before;
    // Removed before the result is judged, so a mismatch leaves no archive behind either.
    std::filesystem::remove(tar);
    // Every one of the N transactions must compare equal; otherwise no throughput is printed for
    // work that was only partly done.
    if (result.comparisons.size() != 1 || result.comparisons[0].equal != static_cast<std::size_t>(n) ||
        cross_check_exit_status(result) != 0) {
        std::fprintf(stderr, "the export does not match its set: %s\n",
                     cross_check_report(result, 5, "-").c_str());
        return 1;
    }
    std::printf("log messages: %zu\n", result.messages);
    if (!verify) {
        std::printf("messages per processor second: %.1f\n", static_cast<double>(result.messages) / checked);
        return 0;
    }
    // The reference: the same verifications alone, on bytes already in memory.
    const auto key = read_certificate_key(bench.signer.certificate_der());
    // The verifier is made before the clock is read, which keeps setting up the key out of the
    // reference.
    auto verifier = EcVerifier::make(key->curve_nid, key->public_point);
    const double reference_before = processor_seconds();
    std::size_t valid = 0;
    for (std::size_t i = 0; i < bench.signed_messages.size(); ++i)
        valid += verifier->verify(*bench.algorithm, bench.signed_messages[i], bench.signatures[i]);
    const double reference = processor_seconds() - reference_before;
    // Both sides must have found the same number of valid signatures, two per transaction (2000
    // for N = 1000), or the two times would not be comparable.
    if (valid != bench.signed_messages.size() || result.exports[0].valid != valid) return 1;
    std::printf("processor seconds with signature checks: %.4f\nprocessor seconds of the verifications alone: %.4f\n",
                checked, reference);
    return 0;
}
