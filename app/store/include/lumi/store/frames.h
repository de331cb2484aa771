#pragma once

#include "lumi/store/key.h"
#include "lumi/store/value.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumi::store {

class AesCipher;
class BinaryWriter;
class TypeRegistry;

// Appends one frame: the value, or a deletion when `value` is null.
void writeFrame(BinaryWriter& out, const Key& key, const Value* value, const AesCipher* cipher,
                const TypeRegistry& registry);

// One frame of a write batch: the key, and the value or null for a deletion.
struct FrameToWrite {
    const Key* key = nullptr;
    const Value* value = nullptr;
};

// The encoded frames of one write batch. Each frame lies whole within one block; the blocks,
// in order, are the batch's bytes, written with one gathered write instead of being copied
// into one growing buffer.
class EncodedBatch {
  public:
    EncodedBatch();
    ~EncodedBatch();
    EncodedBatch(EncodedBatch&&) noexcept;
    EncodedBatch& operator=(EncodedBatch&&) noexcept;

    // The bytes to append, in order; valid while the batch lives.
    std::vector<std::span<const std::uint8_t>> pieces() const;
    std::size_t size() const { return size_; }
    // Each frame's length, in batch order.
    const std::vector<std::uint32_t>& lengths() const { return lengths_; }

  private:
    friend EncodedBatch encodeFrames(std::span<const FrameToWrite>, const AesCipher*,
                                     const TypeRegistry&, unsigned);
    friend std::vector<std::uint32_t> encodeFramesStreamed(
        std::span<const FrameToWrite>, const AesCipher*, const TypeRegistry&, unsigned,
        const std::function<void(std::span<const std::uint8_t>)>&);
    struct Block;
    std::vector<Block> blocks_;
    std::vector<std::uint32_t> lengths_;
    std::size_t size_ = 0;
};

// Encodes the frames of a batch, byte for byte as writeFrame would, with the IVs of an
// encrypted box drawn from the secure random source in one call. With maxThreads above 1 a large
// batch is encoded, encrypted and checksummed by that many threads, each over its own run of
// frames; the record codecs then run on those threads. Throws BoxError for a value that cannot be
// written (the first such frame of the batch).
EncodedBatch encodeFrames(std::span<const FrameToWrite> frames, const AesCipher* cipher,
                          const TypeRegistry& registry, unsigned maxThreads = 1);

// Encodes the frames of a batch as encodeFrames does, on up to maxThreads worker threads, and
// hands the bytes to `write` in batch order on the calling thread as they are made, so that
// the file write runs beside the encoding and only a few blocks are in memory at once. Returns
// each frame's length, in batch order. Throws BoxError for a value that cannot be written (the
// first such frame of the batch), or what `write` throws; what was written by then stays for
// the caller to undo.
std::vector<std::uint32_t> encodeFramesStreamed(
    std::span<const FrameToWrite> frames, const AesCipher* cipher, const TypeRegistry& registry,
    unsigned maxThreads, const std::function<void(std::span<const std::uint8_t>)>& write);

struct LoadedFrame {
    Key key;
    std::optional<Value> value;  // empty for a deletion
    std::size_t offset = 0;
    std::uint32_t length = 0;
};

// Why parsing ended before the end of the data.
enum class LoadStop {
    None,              // every byte belongs to a whole, valid frame
    TornTail,          // the data ends inside a frame (a cut-off write)
    BadLength,         // a length field below the smallest frame
    BadChecksum,       // a frame's checksum does not match its bytes under this box's seed
    UndecodableValue,  // a frame whose checksum holds cannot be decoded
};
const char* toString(LoadStop stop);

struct ParseResult {
    // The end of the last whole, valid frame before the stop: where a damaged tail is cut.
    std::size_t validLength = 0;
    LoadStop stop = LoadStop::None;
    // The bytes from validLength to the end, which a load drops; 0 for UndecodableValue,
    // where nothing is dropped because the box does not open.
    std::size_t droppedBytes = 0;
    // For UndecodableValue, what the decoder found.
    std::string error;

    bool stoppedEarly() const { return stop != LoadStop::None; }
};

// Where a parse reads a box file's bytes from.
class FrameSource {
  public:
    virtual ~FrameSource() = default;
    // Reads up to n bytes from `offset`: fewer only where the data ends, 0 past its end. Called
    // from several threads at once. Throws BoxError when the bytes cannot be read.
    virtual std::size_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t n) = 0;
    // How many bytes there are in all.
    virtual std::uint64_t size() const = 0;
};

// Parses frames from offset 0 and hands each to `sink`, in file order, up to the first stop: a
// frame that is cut off, impossibly short or fails its checksum, or (UndecodableValue) one whose
// checksum holds but whose content cannot be decoded. Frames after a stop are never handed on.
//
// The source is read in chunks; the sink is called on the calling thread. With maxThreads above
// 1 a large file's chunks are read, checked and decoded by that many threads, several chunks at
// once; the record codecs then run on those threads and must not share unguarded state. The
// registry must not change meanwhile.
ParseResult parseFrames(FrameSource& source, const AesCipher* cipher, const TypeRegistry& registry,
                        const std::function<void(LoadedFrame&&)>& sink, unsigned maxThreads = 1);
// The same over bytes in memory.
ParseResult parseFrames(std::span<const std::uint8_t> data, const AesCipher* cipher,
                        const TypeRegistry& registry,
                        const std::function<void(LoadedFrame&&)>& sink, unsigned maxThreads = 1);

}  // namespace lumi::store
