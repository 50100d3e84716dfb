/*
 * Passes the side-file writer's calls on to the platform layer and settles which results count as
 * failures; a failed creation comes back as a negative errno, failed writes and closes as a
 * positive one.
 */
#include "side_file_os.hpp"

#include <cerrno>

#include "core/platform/file_entry.hpp"
#include "core/platform/file_handle.hpp"
#include "core/platform/process.hpp"
#include "core/platform/renames.hpp"

namespace kfk::side_file_os {

EntryKind entry_kind(const std::filesystem::path& path) {
    switch (platform::entry_kind(path)) {
        case platform::EntryKind::none: return EntryKind::none;
        case platform::EntryKind::regular: return EntryKind::regular;
        case platform::EntryKind::link: return EntryKind::link;
        case platform::EntryKind::folder: return EntryKind::folder;
        // Kinds without a counterpart here end as other, which the writer refuses as a target.
        default: return EntryKind::other;
    }
}

int create_exclusive(const std::filesystem::path& path) {
    const int handle = platform::open_file(path, platform::OpenFor::writing_new);
    return handle;  // the descriptor, or -errno
}

int write_all(int handle, std::string_view bytes) {
    while (!bytes.empty()) {
        const long put = platform::write_some(handle, bytes.data(), bytes.size());
        if (put == -EINTR) continue;
        // The handle stays open on failure; SideFileWriter's destructor closes it and removes the
        // temporary.
        if (put < 0) return static_cast<int>(-put);
        // A short write is continued: if 4 of 10 bytes were taken, the next pass offers the
        // remaining 6.
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return 0;
}

int sync_and_close(int handle) {
    int error = platform::sync_file(handle);
    if (error == EINVAL || error == EROFS) error = 0;  // EINVAL: a medium without sync
    // Runs even after a failed sync, because the writer forgets the handle after this call.
    const int closed = platform::close_file(handle);
    // The sync's error takes precedence over one from closing, and EINTR from closing is not
    // reported.
    if (closed != 0 && error == 0 && closed != EINTR) error = closed;
    return error;
}

void close_handle(int handle) { platform::close_file(handle); }

int rename_over(const std::filesystem::path& from, const std::filesystem::path& to) {
    return platform::rename_replacing(from, to);
}

int remove_name(const std::filesystem::path& path) { return platform::remove_file_name(path); }

unsigned long current_process() { return platform::process_number(); }

bool process_may_run(unsigned long process) { return platform::process_may_run(process); }

}  // namespace kfk::side_file_os
