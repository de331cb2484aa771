#include "lumi/store/frames.h"

#include "lumi/store/binary_io.h"
#include "lumi/store/cipher.h"
#include "lumi/store/coding.h"
#include "lumi/store/errors.h"
#include "lumi/store/format.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace lumi::store {

const char* toString(LoadStop stop) {
    switch (stop) {
        case LoadStop::None:
            return "none";
        case LoadStop::TornTail:
            return "torn tail";
        case LoadStop::BadLength:
            return "bad length";
        case LoadStop::BadChecksum:
            return "bad checksum";
        case LoadStop::UndecodableValue:
            return "undecodable value";
    }
    return "unknown";
}

void writeFrame(BinaryWriter& out, const Key& key, const Value* value, const AesCipher* cipher,
                const TypeRegistry& registry) {
    const std::size_t start = out.size();
    out.writeU32(0);  // the length, filled in below
    if (key.isInt()) {
        out.writeU8(format::kKeyInt);
        out.writeU32(key.asInt());
    } else {
        const auto& text = key.asText();
        out.writeU8(format::kKeyText);
        out.writeU8(static_cast<std::uint8_t>(text.size()));
        out.writeBytes(text.data(), text.size());
    }
    if (value) {
        if (cipher) {
            thread_local BinaryWriter plain;
            plain.clear();
            writeValue(plain, *value, registry);
            cipher->encrypt(plain.bytes(), out);
        } else {
            writeValue(out, *value, registry);
        }
    }
    const std::size_t length = out.size() - start + format::kChecksumSize;
    if (length > std::numeric_limits<std::uint32_t>::max()) {
        throw BoxError("A value is too large for one frame.");
    }
    out.setU32At(start, static_cast<std::uint32_t>(length));
    const std::uint32_t seed = cipher ? cipher->keyCrc() : 0;
    out.writeU32(crc32({out.data() + start, out.size() - start}, seed));
}

// --- write batches

namespace {

// Fresh memory for a batch's block. On Linux its pages are brought in by one call instead of
// one fault per page as the encoder first touches them.
std::uint8_t* allocateBlock(std::size_t size) {
#ifdef __linux__
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) {
        throw std::bad_alloc();
    }
    return static_cast<std::uint8_t*>(p);
#else
    return new std::uint8_t[size];  // not zeroed: every byte up to `used` is written
#endif
}

void freeBlock(std::uint8_t* data, [[maybe_unused]] std::size_t size) {
#ifdef __linux__
    ::munmap(data, size);
#else
    delete[] data;
#endif
}

}  // namespace

// Blocks are large enough that a batch of question records needs few of them, and small enough
// that the last one wastes little.
constexpr std::size_t kBlockSize = std::size_t{1} << 20;

// Blocks of kBlockSize go back to a pool for the next batch: fresh memory costs a page fault
// per page on first touch, which in a large batch costs more than encoding it. The pool keeps at
// most kPooledBlocks; a batch larger than that takes fresh memory for the rest.
class BlockPool {
  public:
    static constexpr std::size_t kPooledBlocks = 32;

    std::uint8_t* take() {
        {
            std::lock_guard lock(mutex_);
            if (!free_.empty()) {
                std::uint8_t* p = free_.back();
                free_.pop_back();
                return p;
            }
        }
        return allocateBlock(kBlockSize);
    }
    void give(std::uint8_t* p) {
        {
            std::lock_guard lock(mutex_);
            if (free_.size() < kPooledBlocks) {
                free_.push_back(p);
                return;
            }
        }
        freeBlock(p, kBlockSize);
    }
    static BlockPool& instance() {
        static BlockPool* pool = new BlockPool;  // never destroyed: worker threads may outlive exit
        return *pool;
    }

  private:
    std::mutex mutex_;
    std::vector<std::uint8_t*> free_;
};

struct EncodedBatch::Block {
    std::uint8_t* data = nullptr;
    std::size_t capacity = 0;
    std::size_t used = 0;

    explicit Block(std::size_t size)
        : data(size == kBlockSize ? BlockPool::instance().take() : allocateBlock(size)),
          capacity(size) {}
    Block(Block&& other) noexcept
        : data(std::exchange(other.data, nullptr)), capacity(other.capacity), used(other.used) {}
    Block& operator=(Block&&) = delete;
    ~Block() {
        if (!data) {
            return;
        }
        if (capacity == kBlockSize) {
            BlockPool::instance().give(data);
        } else {
            freeBlock(data, capacity);
        }
    }
};

EncodedBatch::EncodedBatch() = default;
EncodedBatch::~EncodedBatch() = default;
EncodedBatch::EncodedBatch(EncodedBatch&&) noexcept = default;
EncodedBatch& EncodedBatch::operator=(EncodedBatch&&) noexcept = default;

std::vector<std::span<const std::uint8_t>> EncodedBatch::pieces() const {
    std::vector<std::span<const std::uint8_t>> out;
    out.reserve(blocks_.size());
    for (const auto& b : blocks_) {
        if (b.used > 0) {
            out.emplace_back(b.data, b.used);
        }
    }
    return out;
}

namespace {

// Batches smaller than this per thread are not worth a thread.
constexpr std::size_t kFramesPerWriteThread = 1024;

std::size_t keySize(const Key& key) {
    return key.isInt() ? 1 + 4 : 2 + key.asText().size();
}

void putKey(std::uint8_t* dst, const Key& key) {
    if (key.isInt()) {
        dst[0] = format::kKeyInt;
        coding::encodeFixed32(dst + 1, key.asInt());
    } else {
        const auto& text = key.asText();
        dst[0] = format::kKeyText;
        dst[1] = static_cast<std::uint8_t>(text.size());
        std::memcpy(dst + 2, text.data(), text.size());
    }
}

// One thread's run of a batch.
struct WriteRun {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::exception_ptr error;
};

template <typename Block>
void encodeRun(WriteRun& run, std::vector<Block>& blocks, std::span<const FrameToWrite> frames,
               std::vector<std::uint32_t>& lengths, const AesCipher* cipher,
               const std::uint8_t* ivs, const TypeRegistry& registry) {
    try {
        const std::uint32_t seed = cipher ? cipher->keyCrc() : 0;
        std::optional<AesCipher::Encryptor> encryptor;
        if (cipher) {
            encryptor.emplace(*cipher);
        }
        BinaryWriter plain;  // each value's encoding, reused frame after frame
        for (std::size_t i = run.begin; i < run.end; ++i) {
            const FrameToWrite& f = frames[i];
            std::size_t valueSize = 0;
            if (f.value) {
                plain.clear();
                writeValue(plain, *f.value, registry);
                valueSize = cipher ? AesCipher::encryptedSize(plain.size()) : plain.size();
            }
            const std::size_t ks = keySize(*f.key);
            const std::size_t length = format::kLengthSize + ks + valueSize + format::kChecksumSize;
            if (length > std::numeric_limits<std::uint32_t>::max()) {
                throw BoxError("A value is too large for one frame.");
            }
            if (blocks.empty() || blocks.back().capacity - blocks.back().used < length) {
                blocks.emplace_back(std::max(kBlockSize, length));
            }
            Block& block = blocks.back();
            std::uint8_t* dst = block.data + block.used;
            coding::encodeFixed32(dst, static_cast<std::uint32_t>(length));
            putKey(dst + format::kLengthSize, *f.key);
            std::uint8_t* value = dst + format::kLengthSize + ks;
            if (f.value) {
                if (cipher) {
                    encryptor->encrypt(plain.bytes(), ivs + i * format::kIvSize, value);
                } else {
                    std::memcpy(value, plain.data(), plain.size());
                }
            }
            const std::size_t body = length - format::kChecksumSize;
            coding::encodeFixed32(dst + body, crc32({dst, body}, seed));
            block.used += length;
            lengths[i] = static_cast<std::uint32_t>(length);
        }
    } catch (...) {
        run.error = std::current_exception();
    }
}

}  // namespace

EncodedBatch encodeFrames(std::span<const FrameToWrite> frames, const AesCipher* cipher,
                          const TypeRegistry& registry, unsigned maxThreads) {
    EncodedBatch batch;
    batch.lengths_.resize(frames.size());
    // One draw for the whole batch instead of one per value; a slot per frame keeps the
    // indexing plain (a deletion leaves its slot unused).
    std::vector<std::uint8_t> ivs;
    if (cipher) {
        ivs.resize(frames.size() * format::kIvSize);
        secureRandom(ivs);
    }

    const std::size_t threads =
        std::clamp<std::size_t>(frames.size() / kFramesPerWriteThread, 1, std::max(1u, maxThreads));
    std::vector<WriteRun> runs(threads);
    std::vector<std::vector<EncodedBatch::Block>> blocks(threads);
    for (std::size_t t = 0; t < threads; ++t) {
        runs[t].begin = frames.size() * t / threads;
        runs[t].end = frames.size() * (t + 1) / threads;
    }
    auto work = [&](std::size_t t) {
        encodeRun(runs[t], blocks[t], frames, batch.lengths_, cipher, ivs.data(), registry);
    };
    if (threads == 1) {
        work(0);
    } else {
        std::vector<std::thread> workers;
        for (std::size_t t = 1; t < threads; ++t) {
            workers.emplace_back(work, t);
        }
        work(0);
        for (auto& w : workers) {
            w.join();
        }
    }
    for (std::size_t t = 0; t < threads; ++t) {
        if (runs[t].error) {
            std::rethrow_exception(runs[t].error);
        }
        for (auto& b : blocks[t]) {
            batch.size_ += b.used;
            batch.blocks_.push_back(std::move(b));
        }
    }
    return batch;
}

namespace {

// A streamed batch is cut into chunks of this many frames, taken in order by whichever worker
// is free; the writer takes them in the same order.
constexpr std::size_t kChunkFrames = 256;
// Workers run at most this many chunks ahead of the writer, which bounds the batch's memory.
constexpr std::size_t kChunksAhead = 24;

// Tells a set of workers to stop and joins them when it goes, however its scope is left.
struct WorkerJoiner {
    std::vector<std::thread>& threads;
    std::mutex& mutex;
    std::condition_variable& changed;
    bool& stop;
    ~WorkerJoiner() {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
        for (auto& t : threads) {
            t.join();
        }
    }
};

}  // namespace

std::vector<std::uint32_t> encodeFramesStreamed(
    std::span<const FrameToWrite> frames, const AesCipher* cipher, const TypeRegistry& registry,
    unsigned maxThreads, const std::function<void(std::span<const std::uint8_t>)>& write) {
    std::vector<std::uint32_t> lengths(frames.size());
    std::vector<std::uint8_t> ivs;
    if (cipher) {
        ivs.resize(frames.size() * format::kIvSize);
        secureRandom(ivs);
    }
    const std::size_t chunks = (frames.size() + kChunkFrames - 1) / kChunkFrames;
    struct Chunk {
        WriteRun run;
        std::vector<EncodedBatch::Block> blocks;
        bool done = false;
    };
    std::vector<Chunk> chunk(chunks);
    for (std::size_t c = 0; c < chunks; ++c) {
        chunk[c].run.begin = c * kChunkFrames;
        chunk[c].run.end = std::min(frames.size(), (c + 1) * kChunkFrames);
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::size_t nextChunk = 0;  // the next one a worker takes
    std::size_t written = 0;    // chunks the writer is done with
    bool stop = false;          // the writer gave up: workers take no more

    auto work = [&] {
        for (;;) {
            std::size_t c = 0;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] {
                    return stop || nextChunk == chunks || nextChunk < written + kChunksAhead;
                });
                if (stop || nextChunk == chunks) {
                    return;
                }
                c = nextChunk++;
            }
            encodeRun(chunk[c].run, chunk[c].blocks, frames, lengths, cipher, ivs.data(), registry);
            std::lock_guard lock(mutex);
            chunk[c].done = true;
            changed.notify_all();
        }
    };
    const std::size_t threads =
        std::clamp<std::size_t>(frames.size() / kFramesPerWriteThread, 1, std::max(1u, maxThreads));
    std::vector<std::thread> workers;
    const WorkerJoiner joiner{workers, mutex, changed, stop};
    for (std::size_t t = 0; t < threads; ++t) {
        workers.emplace_back(work);
    }

    for (std::size_t c = 0; c < chunks; ++c) {
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return chunk[c].done; });
        }
        if (chunk[c].run.error) {
            std::rethrow_exception(chunk[c].run.error);
        }
        for (const auto& b : chunk[c].blocks) {
            if (b.used > 0) {
                write({b.data, b.used});
            }
        }
        chunk[c].blocks.clear();  // back to the pool for the chunks still to come
        std::lock_guard lock(mutex);
        ++written;
        changed.notify_all();
    }
    return lengths;
}

namespace {

struct Bound {
    std::size_t offset;
    std::uint32_t length;
};

// One run of frames decoded on its own: the frames up to its first stop, and why it stopped.
struct Run {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::vector<LoadedFrame> frames;
    std::optional<std::size_t> stopAt;  // index of the frame that ended the run
    LoadStop stop = LoadStop::None;     // BadChecksum or UndecodableValue
    std::string error;                  // the decoder's message for UndecodableValue
    std::exception_ptr failure;         // anything else, such as running out of memory

    // Empty again, keeping the frames' room for the next chunk of the ring.
    void reset() {
        begin = end = 0;
        frames.clear();
        stopAt.reset();
        stop = LoadStop::None;
        error.clear();
        failure = nullptr;
    }
};

LoadedFrame decodeFrame(std::span<const std::uint8_t> data, const Bound& b,
                        AesCipher::Decryptor* decryptor, const TypeRegistry& registry,
                        std::vector<std::uint8_t>& plain) {
    const std::size_t body = b.length - format::kChecksumSize;
    BinaryReader in(data.subspan(b.offset + format::kLengthSize, body - format::kLengthSize));
    LoadedFrame frame;
    frame.length = b.length;
    const std::uint8_t kind = in.readU8();
    if (kind == format::kKeyInt) {
        frame.key = Key(in.readU32());
    } else if (kind == format::kKeyText) {
        const std::uint8_t n = in.readU8();
        frame.key = Key(in.readUtf8(n));
    } else {
        throw BoxError(messages::kUnsupportedKeyType);
    }
    if (in.remaining() > 0) {
        if (decryptor) {
            decryptor->decrypt(in.readSpan(in.remaining()), plain);
            BinaryReader valueIn(plain);
            frame.value = readValue(valueIn, registry);
        } else {
            frame.value = readValue(in, registry);
        }
    }
    return frame;
}

// Checks and decodes frames one at a time into a run, with a decrypting context of its own.
class FrameDecoder {
  public:
    // Throws what setting up the cipher throws.
    FrameDecoder(const AesCipher* cipher, const TypeRegistry& registry)
        : seed_(cipher ? cipher->keyCrc() : 0), registry_(registry) {
        if (cipher) {
            decryptor_.emplace(*cipher);
        }
    }

    // Checks and decodes frame i of `bounds` into the run; `base` is where `data` starts in the
    // file. False when the run stops there: the frame fails its checksum or cannot be decoded,
    // or anything else goes wrong (run.failure).
    bool decode(Run& run, std::span<const std::uint8_t> data, std::size_t base,
                const std::vector<Bound>& bounds, std::size_t i) {
        thread_local std::vector<std::uint8_t> plain;
        try {
            const Bound& b = bounds[i];
            const std::size_t body = b.length - format::kChecksumSize;
            const std::uint32_t stored = coding::decodeFixed32(data.data() + b.offset + body);
            if (crc32(data.subspan(b.offset, body), seed_) != stored) {
                run.stopAt = i;
                run.stop = LoadStop::BadChecksum;
                return false;
            }
            run.frames.push_back(
                decodeFrame(data, b, decryptor_ ? &*decryptor_ : nullptr, registry_, plain));
            run.frames.back().offset = base + b.offset;
            return true;
        } catch (const BoxError& e) {
            run.stopAt = i;
            run.stop = LoadStop::UndecodableValue;
            run.error = e.what();
        } catch (...) {
            run.failure = std::current_exception();
        }
        return false;
    }

  private:
    std::uint32_t seed_;
    const TypeRegistry& registry_;
    std::optional<AesCipher::Decryptor> decryptor_;
};

// Checks and decodes the frames of one run; `base` is where `data` starts in the file.
void decodeRun(Run& run, std::span<const std::uint8_t> data, std::size_t base,
               const std::vector<Bound>& bounds, const AesCipher* cipher,
               const TypeRegistry& registry) {
    std::optional<FrameDecoder> decoder;
    try {
        decoder.emplace(cipher, registry);
        run.frames.reserve(run.end - run.begin);
    } catch (...) {
        run.failure = std::current_exception();
        return;
    }
    for (std::size_t i = run.begin; i < run.end && decoder->decode(run, data, base, bounds, i);
         ++i) {
    }
}

// The file is read in chunks of kChunkBytes, each by the thread that checks and decodes it (a
// worker, or the calling thread while it waits), through its own positional read: reading is
// shared out as the decoding is. A chunk holds the frames that start in its range and reads on
// past its end for the last of them. Where its first frame starts is known only once the chunk
// before has found its frames' lengths, so that walk goes from chunk to chunk in file order; a
// chunk guesses it from its own bytes beforehand, so that the walk, when it comes, mostly only
// checks the guess. Only a few chunks are in memory at once beside the decoded values, and the
// file's pages are never mapped into the process.

// A chunk's room is one block: its range, and room past it for the last frame to read on into,
// so that frames up to that size never need more.
constexpr std::size_t kReadOnRoom = std::size_t{64} << 10;
constexpr std::size_t kChunkBytes = kBlockSize - kReadOnRoom;
// Files smaller than this are read and decoded on the calling thread alone.
constexpr std::size_t kThreadedBytes = 4 * kBlockSize;
// Chunks taken ahead of the oldest one not yet handed on, per worker.
constexpr std::size_t kChunksPerWorker = 2;

// Brings in the pages of fresh memory at once rather than one fault per page as they are first
// written, where the system can; memory the allocator hands out again costs next to nothing.
void prefault([[maybe_unused]] std::uint8_t* data, [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
    if (to > from) {
        ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);  // a hint
    }
#endif
}

// Room for the bytes of one chunk, or, for a small box or a chunk whose last frame reaches far
// past its range, as much as it needs; from the allocator, so that the next open reuses it.
class ChunkBuffer {
  public:
    ChunkBuffer() = default;
    ChunkBuffer(const ChunkBuffer&) = delete;
    ChunkBuffer& operator=(const ChunkBuffer&) = delete;
    ~ChunkBuffer() { reset(); }

    std::uint8_t* data() const { return data_; }
    // Room for n bytes, keeping the first `keep`.
    void reserve(std::size_t n, std::size_t keep) {
        if (n <= capacity_) {
            return;
        }
        // A small box, read whole at once, needs no more than its size.
        const std::size_t size = n < kChunkBytes ? n : std::max(n, kBlockSize);
        std::uint8_t* fresh = new std::uint8_t[size];
        prefault(fresh, size);
        if (keep > 0) {
            std::memcpy(fresh, data_, keep);
        }
        reset();
        data_ = fresh;
        capacity_ = size;
    }

  private:
    void reset() {
        if (data_ == nullptr) {
            return;
        }
        delete[] data_;
        data_ = nullptr;
        capacity_ = 0;
    }
    std::uint8_t* data_ = nullptr;
    std::size_t capacity_ = 0;
};

// Where the walk from chunk to chunk stands: the next frame's offset, and whether it ended.
struct Walk {
    std::size_t next = 0;
    bool ended = false;
    LoadStop stop = LoadStop::None;  // TornTail or BadLength, at `next`
};

// What a chunk waiting for the walk learns.
struct WalkAt {
    bool over = false;       // the parse ended meanwhile
    bool tookGuess = false;  // the walk went through the chunk as its guess said
    Walk walk;               // else: the walk, come to the chunk
};

struct Chunk {
    ChunkBuffer buffer;
    std::size_t base = 0;    // file offset of the buffer's first byte: the start of the range
    std::size_t filled = 0;  // bytes read into the buffer
    std::vector<Bound> bounds;
    Run run;
    bool decodedInWalk = false;  // the run was decoded as the frames were walked
    // With several threads, under the parse's lock: which chunk this is, whether its frames
    // were handed on decoded, and the walk its guess gave, once it is there to be taken.
    std::size_t number = 0;
    bool decoded = false;
    bool published = false;
    std::size_t guessedStart = 0;
    Walk guessedWalk;
    std::condition_variable walkCame;  // its thread waits here for the walk

    void start(std::size_t at) {
        base = at;
        filled = 0;
        bounds.clear();
        run.reset();
        decodedInWalk = false;
    }

    // Reads on until the buffer holds the file up to `end`; false when the data ends first.
    bool readTo(FrameSource& source, std::size_t end) {
        if (end <= base + filled) {
            return true;
        }
        buffer.reserve(end - base, filled);
        while (base + filled < end) {
            const std::size_t got =
                source.readAt(base + filled, buffer.data() + filled, end - base - filled);
            if (got == 0) {
                return false;
            }
            filled += got;
        }
        return true;
    }
};

// Finds the frames that start in the chunk's range from `walk.next` on, reading past its end
// for the last of them, and moves the walk on. `found` is told of each frame as it is found and
// ends the walk by returning false.
template <typename Found>
void walkFrames(Chunk& chunk, FrameSource& source, std::uint64_t total, Walk& walk,
                const Found& found) {
    const std::size_t rangeEnd =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.base + kChunkBytes, total));
    std::size_t pos = walk.next;
    bool stopped = false;
    while (pos < rangeEnd) {
        const std::uint64_t remaining = total - pos;
        if (remaining < format::kLengthSize || !chunk.readTo(source, pos + format::kLengthSize)) {
            walk.stop = LoadStop::TornTail;
            break;
        }
        const std::uint32_t length =
            coding::decodeFixed32(chunk.buffer.data() + (pos - chunk.base));
        if (length < format::kMinFrameLength) {
            walk.stop = LoadStop::BadLength;
            break;
        }
        // A damaged length can claim far more than the file holds.
        if (length > remaining || !chunk.readTo(source, pos + length)) {
            walk.stop = LoadStop::TornTail;
            break;
        }
        chunk.bounds.push_back({pos - chunk.base, length});
        pos += length;
        if (!found()) {
            stopped = true;
            break;
        }
    }
    walk.next = pos;
    walk.ended = stopped || walk.stop != LoadStop::None || pos >= total;
}

void walkChunk(Chunk& chunk, FrameSource& source, std::uint64_t total, Walk& walk) {
    walkFrames(chunk, source, total, walk, [] { return true; });
}

// Walks the chunk's frames from `walk.next` on as walkChunk does, and decodes each into the
// chunk's run as soon as it is found, while its bytes are still at hand: the walk's reads of the
// lengths then come just after the checksum passed over them. A frame at which the run stops
// ends the walk too, since nothing after it is handed on.
void walkAndDecode(Chunk& chunk, FrameSource& source, std::uint64_t total, Walk& walk,
                   const AesCipher* cipher, const TypeRegistry& registry) {
    chunk.bounds.clear();
    chunk.run.reset();
    std::optional<FrameDecoder> decoder;
    try {
        decoder.emplace(cipher, registry);
    } catch (...) {
        chunk.run.failure = std::current_exception();
        return;
    }
    walkFrames(chunk, source, total, walk, [&] {
        return decoder->decode(chunk.run, {chunk.buffer.data(), chunk.filled}, chunk.base,
                               chunk.bounds, chunk.bounds.size() - 1);
    });
    chunk.run.begin = 0;
    chunk.run.end = chunk.bounds.size();
    chunk.decodedInWalk = true;
}

// Checksum bytes a chunk's guess may spend, beside a look at each offset: the guess then costs
// no more than decoding the chunk, however many offsets inside a large value look like frames.
constexpr std::size_t kGuessChecksumBytes = 2 * kChunkBytes;
// Frames after a candidate whose headers must be possible, where they lie in the bytes read,
// before its checksum is computed: ciphertext and numbers hold many runs that look like one
// header, hardly any that look like three in a row.
constexpr int kGuessHeadersAhead = 2;

// Whether `available` bytes from `frame` on could start a frame: a length of at least the
// smallest frame, and a key kind whose key fits in that length. `whole` asks as well that the
// frame lie within those bytes.
bool possibleHeader(const std::uint8_t* frame, std::size_t available, bool whole) {
    if (available < format::kLengthSize + 2) {
        return !whole && (available < format::kLengthSize ||
                          coding::decodeFixed32(frame) >= format::kMinFrameLength);
    }
    const std::uint32_t length = coding::decodeFixed32(frame);
    if (length < format::kMinFrameLength || (whole && length > available)) {
        return false;
    }
    // The key must fit: 1 byte of kind and 4 of integer, or 2 and the text's bytes.
    const std::uint8_t kind = frame[format::kLengthSize];
    if (kind != format::kKeyInt && kind != format::kKeyText) {
        return false;
    }
    const std::size_t keyBytes =
        kind == format::kKeyInt ? 5 : 2 + std::size_t{frame[format::kLengthSize + 1]};
    return format::kLengthSize + keyBytes + format::kChecksumSize <= std::size_t{length};
}

// Where the chunk's first frame probably starts, found without the walk: the first offset in
// its range, within the bytes read, at which a whole frame passes its checksum and the headers
// that follow it are possible. A guess only: a value may hold bytes that look like frames. None
// when the guess has spent its checksum bytes; the walk then finds it.
std::optional<std::size_t> guessFirstFrame(const Chunk& chunk, std::uint32_t seed) {
    const std::size_t end = chunk.base + chunk.filled;
    const std::size_t rangeEnd = std::min(chunk.base + kChunkBytes, end);
    const std::uint8_t* bytes = chunk.buffer.data();
    std::size_t budget = kGuessChecksumBytes;
    for (std::size_t at = chunk.base; at < rangeEnd && end - at >= format::kMinFrameLength; ++at) {
        const std::uint8_t* frame = bytes + (at - chunk.base);
        if (!possibleHeader(frame, end - at, true)) {
            continue;
        }
        const std::uint32_t length = coding::decodeFixed32(frame);
        bool possible = true;
        std::size_t next = at + length;
        for (int k = 0;
             k < kGuessHeadersAhead && possible && next <= end && end - next >= format::kLengthSize;
             ++k) {
            const std::uint8_t* header = bytes + (next - chunk.base);
            possible = possibleHeader(header, end - next, false);
            next += coding::decodeFixed32(header);
        }
        if (!possible) {
            continue;
        }
        const std::size_t body = length - format::kChecksumSize;
        if (body > budget) {
            return std::nullopt;
        }
        budget -= body;
        if (crc32({frame, body}, seed) == coding::decodeFixed32(frame + body)) {
            return at;
        }
    }
    return std::nullopt;
}

class MemorySource : public FrameSource {
  public:
    explicit MemorySource(std::span<const std::uint8_t> data) : data_(data) {}
    std::size_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t n) override {
        if (offset >= data_.size()) {
            return 0;
        }
        n = std::min<std::size_t>(n, data_.size() - static_cast<std::size_t>(offset));
        std::memcpy(into, data_.data() + offset, n);
        return n;
    }
    std::uint64_t size() const override { return data_.size(); }

  private:
    std::span<const std::uint8_t> data_;
};

}  // namespace

ParseResult parseFrames(FrameSource& source, const AesCipher* cipher, const TypeRegistry& registry,
                        const std::function<void(LoadedFrame&&)>& sink, unsigned maxThreads) {
    const std::uint64_t total = source.size();
    const std::size_t chunks = static_cast<std::size_t>((total + kChunkBytes - 1) / kChunkBytes);
    const std::size_t workers =
        maxThreads > 1 && total >= kThreadedBytes ? std::size_t{maxThreads} : 0;
    const std::size_t ahead = std::max<std::size_t>(1, workers * kChunksPerWorker);

    auto decode = [&](Chunk& chunk) {
        chunk.run.begin = 0;
        chunk.run.end = chunk.bounds.size();
        decodeRun(chunk.run, {chunk.buffer.data(), chunk.filled}, chunk.base, chunk.bounds, cipher,
                  registry);
    };
    // With one thread the walk is always at hand, and a guess would only be work done twice.
    const bool guessing = workers > 0;
    const std::uint32_t seed = cipher ? cipher->keyCrc() : 0;
    // Reads the chunk's range, then, once the walk has come to it, finds its frames and decodes
    // them; `waitForWalk` offers the walk the chunk's guess and gives the walk when it has come
    // to the chunk without taking the guess, and `moveWalk` passes it on. `read` is false where
    // the walk is known to have ended before the chunk.
    auto process = [&](Chunk& chunk, bool read,
                       const std::function<WalkAt(const std::optional<std::size_t>&, const Walk&)>&
                           waitForWalk,
                       const std::function<void(const Walk&)>& moveWalk) {
        try {
            if (read) {
                chunk.readTo(source, static_cast<std::size_t>(
                                         std::min<std::uint64_t>(chunk.base + kChunkBytes, total)));
            }
        } catch (...) {
            chunk.run.failure = std::current_exception();
        }
        // Where the walk will come to is found from the chunk itself beforehand, beside the
        // other chunks, and its frames walked and decoded from there, so that the walk from
        // chunk to chunk, when it comes, mostly only checks that it starts where the guess did.
        // A guess that cannot be followed is dropped with all it decoded: the walk reads what
        // it needs itself.
        std::optional<std::size_t> guessedStart;
        Walk guessed;
        const bool readFailed = chunk.run.failure != nullptr;
        if (read && guessing && !readFailed) {
            try {
                guessedStart = guessFirstFrame(chunk, seed);
                if (guessedStart) {
                    guessed.next = *guessedStart;
                    walkAndDecode(chunk, source, total, guessed, cipher, registry);
                }
            } catch (...) {
                guessedStart.reset();
            }
        }
        // Taken from here by whichever thread moves the walk to the chunk, the guess's frames
        // already decoded; what went wrong in them is left to the checks below.
        const WalkAt at = waitForWalk(chunk.run.failure ? std::nullopt : guessedStart, guessed);
        if (at.over || at.tookGuess) {
            return;
        }
        std::optional<Walk> walk = at.walk;
        if (walk->ended) {
            chunk.bounds.clear();  // the frames ended before it: nothing of it is handed on
            chunk.run.reset();
        } else if (readFailed) {
            chunk.bounds.clear();
        } else if (guessedStart && *guessedStart == walk->next) {
            *walk = guessed;
        } else {
            chunk.bounds.clear();
            chunk.run.reset();
            chunk.decodedInWalk = false;
            try {
                if (guessing) {
                    // The others wait for the walk: it goes on before this chunk is decoded.
                    walkChunk(chunk, source, total, *walk);
                } else {
                    walkAndDecode(chunk, source, total, *walk, cipher, registry);
                }
            } catch (...) {
                chunk.run.failure = std::current_exception();
            }
        }
        if (chunk.run.failure) {
            walk->ended = true;  // nothing after a chunk that could not be read is handed on
            chunk.bounds.clear();
            chunk.run.frames.clear();
        }
        moveWalk(*walk);
        if (!chunk.bounds.empty() && !chunk.decodedInWalk) {
            decode(chunk);
        }
    };

    // Place c % ahead of the ring holds chunk c; it is free again once chunk c - ahead was handed
    // on. Declared before the workers, so that they are joined before any chunk goes.
    std::vector<Chunk> ring(ahead);
    std::mutex mutex;
    // Each waiter has its own: the workers wait for room in the ring, a chunk's thread for the
    // walk (in its chunk), the calling thread for the chunk it hands on next.
    std::condition_variable room;
    std::condition_variable handOnReady;
    std::size_t nextChunk = 0;     // the next one a worker takes
    std::size_t handedOn = 0;      // chunks whose frames went to the sink
    std::size_t walked = 0;        // chunks whose frames were found
    Walk walk;                     // after the last chunk walked
    std::size_t endedAt = chunks;  // the chunk in which the walk ended, once it has
    bool stopWorkers = false;      // under `mutex`, as is all of the above and every `decoded`

    // Whether a chunk may be taken now: one is left, and there is room for it in the ring.
    auto canTake = [&] { return nextChunk < chunks && nextChunk < handedOn + ahead; };
    // Takes the next chunk, under `mutex`.
    auto take = [&] {
        const std::size_t c = nextChunk++;
        Chunk& chunk = ring[c % ahead];
        chunk.number = c;
        chunk.decoded = false;
        chunk.published = false;
        return c;
    };
    // Wakes the threads of the chunks the walk came to since `from`, and the calling thread.
    auto walkedOn = [&](std::size_t from) {
        for (std::size_t c = from; c <= walked && c < chunks; ++c) {
            if (ring[c % ahead].number == c) {
                ring[c % ahead].walkCame.notify_one();
            }
        }
        handOnReady.notify_one();
    };
    // Moves the walk through the chunks whose guesses it comes to, under `mutex`: whichever thread
    // moves it on takes them, so that the walk does not wait for their threads to be run again.
    auto advance = [&] {
        const std::size_t from = walked;
        while (walked < chunks && !walk.ended) {
            Chunk& next = ring[walked % ahead];
            if (next.number != walked || !next.published || next.guessedStart != walk.next) {
                break;
            }
            walk = next.guessedWalk;
            if (walk.ended) {
                endedAt = walked;
            }
            next.decoded = true;
            ++walked;
        }
        if (walked != from) {
            walkedOn(from);
        }
    };
    // Reads, walks and decodes chunk c on the thread that took it; false when the parse ended
    // meanwhile.
    auto processTaken = [&](std::size_t c) {
        Chunk& chunk = ring[c % ahead];
        chunk.start(c * kChunkBytes);
        bool ended = false;
        {
            std::lock_guard lock(mutex);
            ended = walk.ended;
        }
        bool stopped = false;
        process(
            chunk, !ended,
            [&](const std::optional<std::size_t>& guessedStart, const Walk& guessed) -> WalkAt {
                std::unique_lock lock(mutex);
                if (guessedStart) {
                    chunk.guessedStart = *guessedStart;
                    chunk.guessedWalk = guessed;
                    chunk.published = true;
                    advance();
                }
                chunk.walkCame.wait(lock, [&] { return stopWorkers || walked >= c; });
                if (stopWorkers) {
                    stopped = true;
                    return {.over = true, .tookGuess = false, .walk = {}};
                }
                if (walked > c) {
                    return {.over = false, .tookGuess = true, .walk = {}};
                }
                return {.walk = walk};
            },
            [&](const Walk& moved) {
                std::lock_guard lock(mutex);
                if (moved.ended && !walk.ended) {
                    endedAt = c;
                }
                walk = moved;
                ++walked;
                walkedOn(walked - 1);
                advance();
            });
        if (stopped) {
            return false;
        }
        std::lock_guard lock(mutex);
        chunk.decoded = true;
        handOnReady.notify_one();
        return true;
    };
    auto work = [&] {
        for (;;) {
            std::size_t c = 0;
            {
                std::unique_lock lock(mutex);
                room.wait(lock, [&] { return stopWorkers || nextChunk == chunks || canTake(); });
                if (stopWorkers || nextChunk == chunks) {
                    return;
                }
                c = take();
            }
            if (!processTaken(c)) {
                return;
            }
        }
    };
    std::vector<std::thread> threads;
    // Stops and joins the workers however the parse ends, before any chunk goes.
    struct Joiner {
        std::function<void()> stop;
        std::vector<std::thread>& threads;
        ~Joiner() {
            stop();
            for (auto& t : threads) {
                t.join();
            }
        }
    } const joiner{[&] {
                       std::lock_guard lock(mutex);
                       stopWorkers = true;
                       room.notify_all();
                       for (auto& chunk : ring) {
                           chunk.walkCame.notify_all();
                       }
                   },
                   threads};
    for (std::size_t t = 0; t < workers; ++t) {
        threads.emplace_back(work);
    }

    for (std::size_t c = 0; c < chunks; ++c) {
        Chunk& chunk = ring[c % ahead];
        bool lastOne = false;
        if (workers == 0) {
            chunk.start(c * kChunkBytes);
            process(
                chunk, true,
                [&](const std::optional<std::size_t>&, const Walk&) -> WalkAt {
                    return {.walk = walk};
                },
                [&](const Walk& moved) { walk = moved; });
            lastOne = walk.ended;
        } else {
            // The calling thread takes chunks too while the one it hands on next is not ready.
            std::unique_lock lock(mutex);
            while (!(walked > c && chunk.decoded)) {
                if (canTake()) {
                    const std::size_t taken = take();
                    lock.unlock();
                    processTaken(taken);
                    lock.lock();
                } else {
                    handOnReady.wait(lock);
                }
            }
            lastOne = endedAt == c;
        }
        for (auto& frame : chunk.run.frames) {
            sink(std::move(frame));
        }
        chunk.run.frames.clear();
        if (chunk.run.failure) {
            std::rethrow_exception(chunk.run.failure);
        }
        if (chunk.run.stopAt) {
            ParseResult result;
            result.validLength = chunk.base + chunk.bounds[*chunk.run.stopAt].offset;
            result.stop = chunk.run.stop;
            if (chunk.run.stop == LoadStop::UndecodableValue) {
                result.error = std::move(chunk.run.error);
            } else {
                result.droppedBytes = static_cast<std::size_t>(total) - result.validLength;
            }
            return result;
        }
        if (workers > 0) {
            std::lock_guard lock(mutex);
            ++handedOn;
            room.notify_one();
        }
        if (lastOne) {
            break;  // the frames end here: the chunks after it hold none
        }
    }

    ParseResult result;
    {
        std::lock_guard lock(mutex);
        result.validLength = walk.next;
        result.stop = walk.stop;
    }
    result.droppedBytes = static_cast<std::size_t>(total) - result.validLength;
    return result;
}

ParseResult parseFrames(std::span<const std::uint8_t> data, const AesCipher* cipher,
                        const TypeRegistry& registry,
                        const std::function<void(LoadedFrame&&)>& sink, unsigned maxThreads) {
    MemorySource source(data);
    return parseFrames(source, cipher, registry, sink, maxThreads);
}

}  // namespace lumi::store
