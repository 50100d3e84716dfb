// The operating-system calls behind the side-file writer, in one place: what
// stands at a name, a file created only where nothing stands, whole writes,
// a durable close, a rename, and whether the process that made a temporary
// still runs. Everything above them is portable.
#pragma once

#include <filesystem>
#include <string_view>

namespace kfk::side_file_os {

enum class EntryKind { none, regular, link, folder, other };

/// What stands at `path`, a link not followed.
EntryKind entry_kind(const std::filesystem::path& path);

/// A new file at `path`, never through a link and never over an existing
/// entry; gives the handle, or -errno.
int create_exclusive(const std::filesystem::path& path);

/// Writes all bytes; 0 or an errno value.
int write_all(int handle, std::string_view bytes);

/// Flushes the file to the medium and closes it; 0 or an errno value. The
/// handle is closed either way.
int sync_and_close(int handle);

/// Closes without flushing (the file is given up).
void close_handle(int handle);

/// Replaces `to` by `from` in one step; 0 or an errno value.
int rename_over(const std::filesystem::path& from, const std::filesystem::path& to);

/// Removes the name (a link itself, never what it points to); 0 or an errno value.
int remove_name(const std::filesystem::path& path);

/// This process's number, as temporaries carry it.
unsigned long current_process();

/// False only when no process of that number runs on this machine.
bool process_may_run(unsigned long process);

}  // namespace kfk::side_file_os
