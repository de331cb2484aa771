#pragma once

#include "lumi/store/frames.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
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

    // Reads the box file for a load, through the caller's buffers, from several threads at
    // once: the process never holds the file's bytes as a whole, nor maps them.
    class Reader : public FrameSource {
      public:
        std::uint64_t size() const override { return size_; }
        // Up to n bytes from `offset`, fewer only at the end. Throws BoxError.
        std::size_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t n) override;

      private:
        friend class BoxFile;
        Reader(BoxFile& file, std::uint64_t size) : file_(&file), size_(size) {}
        BoxFile* file_;
        std::uint64_t size_;
    };
    // Throws BoxError when the file's size cannot be read. The file must not be written while
    // the reader is in use.
    Reader reader();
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
    // Puts what was written to the box file, and its length, on the disk. May run on another
    // thread than the writes, beside them; a compaction waits for it. Throws BoxError.
    void flush();

  private:
    struct Handles;
    BoxFile(std::filesystem::path home, std::string name);
    void openHandles();
    void closeHandles();

    std::filesystem::path home_;
    std::string name_;
    std::unique_ptr<Handles> h_;
    // Held by a flush, and by a compaction from closing the handles to opening them again.
    std::mutex handlesMutex_;
    std::uint64_t writePos_ = 0;
};

}  // namespace lumi::store
