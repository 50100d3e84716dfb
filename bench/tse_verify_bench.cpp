// Throughput of the TSE signature check: N finish records of one module,
// signed in memory with a test key, checked by the check run on every core.
// Prints the checks per second of processor time (all threads together), the
// figure `openssl speed` gives for its own verifications on one core.
//     tse_verify_bench CURVE ALGORITHM N [THREADS]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "conversion/certificate.hpp"
#include "core/render.hpp"
#include "tse/certificate_key.hpp"
#include "tse/check_run.hpp"
#include "tse/signed_message.hpp"
#include "test_signer/test_signer.hpp"

namespace {

// Counts the time of all threads of the process, which is needed because the check may spread over
// several. The result can therefore grow faster than the wall clock.
double processor_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Copies the bytes into a vector, the form in which they are handed to the encoder.
std::string base64(std::string_view bytes) {
    return kfk::encode_base64(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

}  // namespace

// Prepares the closing with all its signatures first and times only the check. Bad arguments end
// with status 2, a signature not found valid with status 1.
int main(int argc, char** argv) {
    using namespace kfk::tse;
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: tse_verify_bench CURVE ALGORITHM N [THREADS]\n");
        return 2;
    }
    const SignatureAlgorithm* algorithm = find_signature_algorithm(argv[2]);
    const long n = std::atol(argv[3]);
    // An unknown algorithm name gives a null pointer, and an N that is no number gives 0; both
    // stop here.
    if (!algorithm || n < 1) return 2;

    const TestSigner signer(argv[1]);
    ClosingTse closing;
    closing.file = "bench";
    closing.clients.register_serial = "QM5-22-004711";
    closing.modules.push_back({.id = std::string(1, '1'),
                               .serial = kfk::encode_hex(serial_of_public_point(signer.public_point())),
                               .algorithm = std::string(algorithm->name),
                               .log_time_format = std::string("unixTime"),
                               .certificate = base64(signer.certificate_der()),
                               .public_key = std::nullopt});

    // One log is reused for all records: what is set here stays the same, and the loop replaces
    // only number, counter, time and data.
    FinishTransactionLog log;
    log.client_id = *closing.clients.register_serial;
    log.process_type = "Kassenbeleg-V1";
    // Raw bytes of the same serial that the module above holds as hex text.
    log.serial = serial_of_public_point(signer.public_point());
    log.algorithm_oid = std::string(algorithm->oid);
    for (long i = 0; i < n; ++i) {
        TransactionRecord& t = closing.transactions.emplace_back();
        t.z_nr = "1";
        t.bon_id = std::to_string(i + 1);
        t.module_id = "1";
        t.has_finish = true;
        // Numbers rise by one and counters by two: 1000 with 2001, then 1001 with 2003.
        log.transaction_number = static_cast<std::uint64_t>(1000 + i);
        log.signature_counter = static_cast<std::uint64_t>(2001 + 2 * i);
        log.log_time = 1710141180 + i;
        log.process_data = "Beleg^" + std::to_string(i % 97) + ".80_0.00_0.00_0.00_0.00^12.80:Bar";
        // The record's texts are derived from the log's own fields. Any difference between the two
        // would make the signature fail, as the log is what gets signed.
        t.transaction_number = std::to_string(log.transaction_number);
        t.signature_counter = std::to_string(log.signature_counter);
        t.start_time = std::to_string(log.log_time - 30);
        t.finish_time = std::to_string(log.log_time);
        t.process_type = log.process_type;
        t.process_data = log.process_data;
        // Must come after all fields of the log are set for this round, or the signature would
        // cover the previous record's values.
        t.signature = base64(signer.sign(*algorithm, finish_transaction_signed_bytes(log)));
    }

    // 0 stands for no thread count given; the number really used is read back from the run for the
    // output.
    CheckRun run(argc == 5 ? static_cast<unsigned>(std::atoi(argv[4])) : 0);
    // Both clocks start once the run exists and stop after finish() has delivered the result, so
    // they span the same work.
    const double cpu_before = processor_seconds();
    const auto wall_before = std::chrono::steady_clock::now();
    run.add_closing(closing);
    const CheckResult result = run.finish();
    const double cpu = processor_seconds() - cpu_before;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
    // A run with even one signature not valid prints no throughput.
    if (result.count(Verdict::valid) != static_cast<std::size_t>(n)) {
        std::fprintf(stderr, "only %zu of %ld signatures valid\n", result.count(Verdict::valid), n);
        return 1;
    }
    // With four busy threads, 1000 checks in one wall second cost about four processor seconds:
    // 250 per processor second, 1000 per wall second.
    std::printf("checks: %ld\nthreads: %u\nchecks per processor second: %.1f\nchecks per wall second: %.1f\n", n,
                run.threads(), static_cast<double>(n) / cpu, static_cast<double>(n) / wall);
    return 0;
}
