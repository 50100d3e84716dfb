// Target (e): the ZIP reader on archives anyone may have made, and the
// writer on any bytes. Oracles beyond the sanitizers:
//   - an archive is refused, breaks with a ZipError, or gives every entry
//     with exactly the size its directory declares (never a byte more);
//   - what the writer packs, the reader gives back unchanged, and the
//     archive passes the reader's own refusal rules.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/side_files.hpp"
#include "core/zip_archive.hpp"
#include "fuzz_support.hpp"

namespace {

using namespace kfk;

void read_every_member(std::string_view bytes) {
    const zip::ByteSource source = zip::memory_source(bytes);
    try {
        const std::vector<zip::Member> members = zip::read_directory(source);
        if (zip::refusal(members, source.size)) return;
        for (const zip::Member& m : members) {
            std::uint64_t given = 0;
            zip::read_member(source, m, [&](std::string_view piece) { given += piece.size(); });
            if (given != m.size) std::abort();
        }
    } catch (const zip::ZipError&) {
        // A broken archive is refused with its reason: what it must do.
    }
}

void round_trip(std::string_view bytes) {
    const std::filesystem::path file = fuzz::scratch_dir() / "inhalt.csv";
    const std::filesystem::path archive = fuzz::scratch_dir() / "archiv.zip";
    fuzz::write_bytes(file, bytes);
    {
        SideFileWriter out(archive);
        zip::write_archive(out, {{"Dokumente/inhalt.csv", file}, {"index.xml", file}});
        out.commit();
    }
    const std::string packed = fuzz::read_bytes(archive);
    const zip::ByteSource source = zip::memory_source(packed);
    const std::vector<zip::Member> members = zip::read_directory(source);
    if (members.size() != 2 || zip::refusal(members, source.size)) std::abort();
    for (const zip::Member& m : members) {
        std::string back;
        zip::read_member(source, m, [&](std::string_view piece) { back += piece; });
        if (back != bytes) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    read_every_member(bytes);
    round_trip(bytes);
    return 0;
}
