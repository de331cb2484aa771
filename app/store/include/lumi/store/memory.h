#pragma once

#include <cstddef>
#include <span>

namespace lumi::store {

// The part of [data, data + size) that huge pages can back, advised for them: from the first
// huge-page boundary in the range to its end. Large blocks that decoding fills at once then cost
// a page fault per huge page (2 MiB) instead of one per 4 KiB, which for a large box at a start
// is most of its open. The bytes before that part are left untouched, so they take no memory;
// only what the part touches does. Where the system has no huge pages, or the range is too small
// to hold one, it is the whole range, as given. Only advice: content and ownership are unchanged.
std::span<std::byte> hugePagePart(void* data, std::size_t size) noexcept;

// The size of one huge page where the system has them, else 0.
std::size_t hugePageSize() noexcept;

}  // namespace lumi::store
