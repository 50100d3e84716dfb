// Target (e): a TSE's TAR export from bytes: the archive reader, the member
// choice by content, the log-message decoder, the certificates and their
// chain, the signature checks and the kept logs. Hostile input may only end
// in a TarError with a German description; every message that decodes must
// point its signed bytes and signature into its own bytes, in that order.
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz_support.hpp"
#include "tse/export_reader.hpp"
#include "tse/log_message.hpp"
#include "tse/tar_reader.hpp"

namespace {

using namespace kfk::tse;

// The four test TSEs of tools/tse_test_tar.py, so that the seeds' messages
// are kept and verified rather than counted as another TSE's.
const std::map<std::string, TanrRange>& wanted() {
    static const std::map<std::string, TanrRange> serials = {
        {"f0dd6fc4c0da504377939fa010f2163a70e34d0acabaf6f5989b14e469153834", {0, UINT64_MAX}},
        {"9beef0a1b0ed4610373e8ec059a8a6a630c1c03ecd292bade9b90149b3195620", {0, UINT64_MAX}},
        {"aeebdd91a00be4ed50482dc7e499089dbcbfef30bf041323efaf574d220cdbf9", {0, UINT64_MAX}},
        {"a3534d991ed5dccf6dd1807cae16c6d636bb2fb45ee6d13d29b18816e70ffd7b", {2, 6}},
    };
    return serials;
}

void check_decoded(std::string_view bytes) {
    const auto decoded = decode_log_message(bytes);
    const auto* m = std::get_if<LogMessage>(&decoded);
    if (!m) {
        if (std::get<std::string>(decoded).empty()) kfk::fuzz::fail("a fault without description");
        return;
    }
    const char* begin = bytes.data();
    const char* end = begin + bytes.size();
    if (m->signed_bytes.data() < begin || m->signed_bytes.data() + m->signed_bytes.size() > end ||
        m->signature.data() < m->signed_bytes.data() + m->signed_bytes.size() ||
        m->signature.data() + m->signature.size() != end)
        kfk::fuzz::fail("signed bytes or signature outside the message");
    if (!looks_like_log_message(bytes)) kfk::fuzz::fail("a decoded message that does not look like one");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    check_decoded(bytes);
    try {
        std::istringstream in(bytes);
        TarReader reader(in, bytes.size(), "fuzz.tar");
        while (const auto member = reader.next())
            if (member->size < (1u << 20)) check_decoded(reader.read_content());
    } catch (const TarError&) {
    }
    try {
        std::istringstream in(bytes);
        const ExportReading reading = read_tse_exports({{&in, bytes.size(), "fuzz.tar"}}, wanted());
        for (const TseExport& e : reading.tses)
            if (e.valid + e.invalid + e.unchecked + e.duplicates != e.messages)
                kfk::fuzz::fail("messages counted apart from their verdicts");
    } catch (const TarError& e) {
        if (std::string_view(e.what()).find("TAR-Export fuzz.tar: ") != 0) kfk::fuzz::fail("an error without its archive");
    } catch (const std::exception& e) {
        kfk::fuzz::expect_runtime_error(e);
    }
    return 0;
}
