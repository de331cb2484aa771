#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumi::store {

// The three files of one box: the box file (read handle and write handle), its lock file held
// exclusively while open, and the compaction copy that exists only during a compaction.
class BoxFile {
  public:
    struct LiveFrame {
        std::uint64_t offset = 0;
        std::uint32_t length = 0;
    };

    // Prepares the files (discarding or restoring a compaction copy), opens the box file and
    // takes the lock without waiting. Throws BoxError.
    static std::unique_ptr<BoxFile> open(const std::filesystem::path& home,
                                         const std::string& name);
    ~BoxFile();
    BoxFile(const BoxFile&) = delete;
    BoxFile& operator=(const BoxFile&) = delete;

    static std::filesystem::path boxPath(const std::filesystem::path& home,
                                         const std::string& name);
    static std::filesystem::path lockPath(const std::filesystem::path& home,
                                          const std::string& name);
    static std::filesystem::path compactionPath(const std::filesystem::path& home,
                                                const std::string& name);

    // The whole box file, in a buffer that is not zeroed first.
    struct Contents {
        std::unique_ptr<std::uint8_t[]> data;
        std::size_t size = 0;
        std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
    };
    Contents readAll();
    std::uint64_t writePosition() const { return writePos_; }
    // Cuts the box file at `size` and writes from there on.
    void truncate(std::uint64_t size);
    // Writes `bytes` at the write position in one write and returns where they start. On failure
    // the file is cut back to that position and BoxError is thrown.
    std::uint64_t append(std::span<const std::uint8_t> bytes);
    // Rewrites the box file with only `frames` (sorted by offset), streaming through the copy.
    // Their new offsets are consecutive from 0. Throws BoxError; the box file then stays as it was.
    void compact(const std::vector<LiveFrame>& frames);

  private:
    struct Handles;
    BoxFile(std::filesystem::path home, std::string name);
    void openHandles();
    void closeHandles();

    std::filesystem::path home_;
    std::string name_;
    std::unique_ptr<Handles> h_;
    std::uint64_t writePos_ = 0;
};

namespace testing {

// Test-only fault injection for the store's file writes. The hook sees each write before it
// happens; returning a value makes that write put down only `bytesWritten` bytes and then fail.
enum class FileWrite { Append, CompactionCopy };
struct WriteFault {
    std::size_t bytesWritten = 0;
};
using WriteFaultHook = std::function<std::optional<WriteFault>(FileWrite, std::size_t size)>;
void setWriteFaultHook(WriteFaultHook hook);

}  // namespace testing

}  // namespace lumi::store
