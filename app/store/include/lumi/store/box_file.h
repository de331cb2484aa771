#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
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
    static std::unique_ptr<BoxFile> open(const std::filesystem::path& home, const std::string& name,
                                         Reporter& reporter);
    ~BoxFile();
    BoxFile(const BoxFile&) = delete;
    BoxFile& operator=(const BoxFile&) = delete;

    static std::filesystem::path boxPath(const std::filesystem::path& home,
                                         const std::string& name);
    static std::filesystem::path lockPath(const std::filesystem::path& home,
                                          const std::string& name);
    static std::filesystem::path compactionPath(const std::filesystem::path& home,
                                                const std::string& name);

    // A read-only view of the whole box file, mapped rather than copied into fresh memory. Copy
    // out what is needed and let it go before the file is truncated or replaced: a mapped file
    // cannot be cut on Windows, and a page cut away elsewhere faults when touched.
    class Contents {
      public:
        Contents() = default;
        ~Contents();
        Contents(Contents&& other) noexcept;
        Contents& operator=(Contents&& other) noexcept;
        std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
        void release();

      private:
        friend class BoxFile;
        const std::uint8_t* data_ = nullptr;
        std::size_t size_ = 0;
        bool mapped_ = false;
        std::unique_ptr<std::uint8_t[]> copy_;  // where the file could not be mapped
    };
    Contents readAll();
    std::uint64_t writePosition() const { return writePos_; }
    // Cuts the box file at `size` and writes from there on.
    void truncate(std::uint64_t size);
    // Writes `pieces`, in order, at the write position in one gathered write and returns where
    // they start. On failure the file is cut back to that position and BoxError is thrown.
    std::uint64_t append(std::span<const std::span<const std::uint8_t>> pieces);
    std::uint64_t append(std::span<const std::uint8_t> bytes) {
        const std::span<const std::uint8_t> one[] = {bytes};
        return append(one);
    }
    // Writes a batch that `produce` hands over piece by piece as it makes it, each piece in
    // order at the end of the file, and returns where the batch starts. When a write or
    // `produce` fails, the file is cut back to that position and the error passes on (BoxError
    // for a write).
    using PieceWriter = std::function<void(std::span<const std::uint8_t>)>;
    std::uint64_t appendInPieces(const std::function<void(const PieceWriter&)>& produce);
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
