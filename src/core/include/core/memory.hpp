// Memory settings and hints for programs that convert many files in a row.
#pragma once

#include <cstddef>

namespace kfk {

/// Hands blocks from 256 KiB up (file buffers, a document's arena) straight
/// back to the system when they are freed. Without this, glibc raises its
/// threshold after the first large free and serves later documents from the
/// heap, whose fragments keep the peak about 40 % above that of one file.
/// Does nothing where the C library has no such setting.
void return_large_blocks_to_system() noexcept;

/// Asks the system to back the whole 2 MiB pages inside this block with huge
/// pages. The buffers a closing passes through (its bytes, the parser's
/// tape, the document) are several MB each and walked from end to end: small
/// pages cost a page fault every 4 KiB on first use and a TLB miss on almost
/// every jump between them. Only a hint; nothing happens where the system
/// has no such pages, and the block must stay allocated as before.
void advise_huge_pages(const void* data, std::size_t bytes) noexcept;

}  // namespace kfk
