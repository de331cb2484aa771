#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace lumi::store {

class Reporter;

// The three files of one box: the box file (read handle and write handle), its lock file held
// exclusively while open, and the compaction copy that exists only during a compaction.
class BoxFile {
  public:
    struct LiveFrame {
        std::uint64_t offset = 0;
        std::uint32_t length = 0;
    };

    // Takes the lock without waiting, prepares the files (discarding a compaction copy beside
    // the box file, or restoring one that stands alone, which `reporter` is told) and opens the
    // box file. Throws BoxError.
    static std::unique_ptr<BoxFile> open(const std::filesystem::path& home,
                                         const std::string& name, Reporter& reporter);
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

}  // namespace lumi::store
