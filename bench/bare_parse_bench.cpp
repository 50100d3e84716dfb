// The reference of the conversion and repair rows: simdjson's bare parse of
// the given files, each read from disk and parsed into simdjson's DOM with one
// parser reused across files (as our reader reuses its buffers). Nothing is
// looked at after the parse; the run ends with status 1 on the first file
// that does not parse, so a wrong input cannot pass as a fast one.
//   bare_parse_bench FILE...
#include <cstdio>

#include <simdjson.h>

int main(int argc, char** argv) {
    simdjson::dom::parser parser;
    std::size_t bytes = 0;
    for (int i = 1; i < argc; ++i) {
        simdjson::padded_string text;
        if (simdjson::padded_string::load(argv[i]).get(text)) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        simdjson::dom::element root;
        if (const auto error = parser.parse(text).get(root)) {
            std::fprintf(stderr, "%s: %s\n", argv[i], simdjson::error_message(error));
            return 1;
        }
        bytes += text.size();
    }
    std::printf("%zu bytes parsed\n", bytes);
    return 0;
}
