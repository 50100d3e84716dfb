// Process-wide memory settings for programs that convert many files in a row.
#pragma once

namespace kfk {

/// Hands blocks from 256 KiB up (file buffers, a document's arena) straight
/// back to the system when they are freed. Without this, glibc raises its
/// threshold after the first large free and serves later documents from the
/// heap, whose fragments keep the peak about 40 % above that of one file.
/// Does nothing where the C library has no such setting.
void return_large_blocks_to_system() noexcept;

}  // namespace kfk
