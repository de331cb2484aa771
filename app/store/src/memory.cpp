#include "lumi/store/memory.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <string>
#endif

namespace lumi::store {

std::size_t hugePageSize() noexcept {
#ifdef __linux__
    static const std::size_t size = [] {
        // "never" in brackets when they are off; otherwise they are given to advised ranges.
        std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
        std::string modes;
        if (!std::getline(enabled, modes) || modes.find("[never]") != std::string::npos) {
            return std::size_t{0};
        }
        std::ifstream pmd("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size");
        std::size_t bytes = 0;
        if (!(pmd >> bytes) || bytes == 0 || (bytes & (bytes - 1)) != 0) {
            return std::size_t{0};
        }
        return bytes;
    }();
    return size;
#else
    return 0;
#endif
}

std::span<std::byte> hugePagePart(void* data, std::size_t size) noexcept {
    std::span<std::byte> whole(static_cast<std::byte*>(data), size);
    const std::size_t huge = hugePageSize();
    if (huge == 0) {
        return whole;
    }
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const auto first = (begin + huge - 1) & ~(huge - 1);
    if (first - begin + huge > size) {
        return whole;
    }
    std::span<std::byte> part = whole.subspan(first - begin);
#ifdef __linux__
    // From a boundary, so the advice's pages are whole; to the end of the caller's last page.
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    ::madvise(part.data(), (part.size() + page - 1) & ~(page - 1), MADV_HUGEPAGE);
#endif
    return part;
}

}  // namespace lumi::store
