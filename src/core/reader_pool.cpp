// Readers lent from phase to phase of a run, so that their buffers take their
// page faults once.
#include <memory>
#include <mutex>
#include <vector>

#include "core/json_reader.hpp"

namespace kfk {

namespace {

// At most this many readers wait between phases; more threads than that
// make their own.
constexpr std::size_t MAX_SPARE_READERS = 64;

struct SpareReaders {
    std::mutex mutex;
    std::vector<std::unique_ptr<JsonFileReader>> readers;
};

SpareReaders& spare_readers() {
    static SpareReaders spare;
    return spare;
}

}  // namespace

BorrowedReader::BorrowedReader() {
    SpareReaders& spare = spare_readers();
    {
        const std::lock_guard lock(spare.mutex);
        if (!spare.readers.empty()) {
            reader_ = std::move(spare.readers.back());
            spare.readers.pop_back();
        }
    }
    if (!reader_) reader_ = std::make_unique<JsonFileReader>();
}

BorrowedReader::~BorrowedReader() {
    SpareReaders& spare = spare_readers();
    try {
        const std::lock_guard lock(spare.mutex);
        if (spare.readers.size() < MAX_SPARE_READERS) spare.readers.push_back(std::move(reader_));
    } catch (...) {  // NOLINT: no room to keep it; the reader is freed instead
    }
}

void release_spare_readers() noexcept {
    std::vector<std::unique_ptr<JsonFileReader>> freed;
    SpareReaders& spare = spare_readers();
    const std::lock_guard lock(spare.mutex);
    freed.swap(spare.readers);
}

}  // namespace kfk
