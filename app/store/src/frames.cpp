#include "lumi/store/frames.h"

#include "lumi/store/binary_io.h"
#include "lumi/store/cipher.h"
#include "lumi/store/coding.h"
#include "lumi/store/errors.h"
#include "lumi/store/format.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif
#include <vector>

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
    struct Joiner {
        std::vector<std::thread>& workers;
        std::mutex& mutex;
        std::condition_variable& changed;
        bool& stop;
        ~Joiner() {
            {
                std::lock_guard lock(mutex);
                stop = true;
                changed.notify_all();
            }
            for (auto& w : workers) {
                w.join();
            }
        }
    } joiner{workers, mutex, changed, stop};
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
};

LoadedFrame decodeFrame(std::span<const std::uint8_t> data, const Bound& b,
                        AesCipher::Decryptor* decryptor, const TypeRegistry& registry,
                        std::vector<std::uint8_t>& plain) {
    const std::size_t body = b.length - format::kChecksumSize;
    BinaryReader in(data.subspan(b.offset + format::kLengthSize, body - format::kLengthSize));
    LoadedFrame frame;
    frame.offset = b.offset;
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

void decodeRun(Run& run, std::span<const std::uint8_t> data, const std::vector<Bound>& bounds,
               const AesCipher* cipher, const TypeRegistry& registry) {
    const std::uint32_t seed = cipher ? cipher->keyCrc() : 0;
    std::optional<AesCipher::Decryptor> decryptor;
    std::vector<std::uint8_t> plain;
    std::size_t i = run.begin;
    try {
        if (cipher) {
            decryptor.emplace(*cipher);
        }
        run.frames.reserve(run.end - run.begin);
    } catch (...) {
        run.failure = std::current_exception();
        return;
    }
    try {
        for (; i < run.end; ++i) {
            const Bound& b = bounds[i];
            const std::size_t body = b.length - format::kChecksumSize;
            const std::uint32_t stored = coding::decodeFixed32(data.data() + b.offset + body);
            if (crc32(data.subspan(b.offset, body), seed) != stored) {
                run.stopAt = i;
                run.stop = LoadStop::BadChecksum;
                return;
            }
            run.frames.push_back(
                decodeFrame(data, b, decryptor ? &*decryptor : nullptr, registry, plain));
        }
    } catch (const BoxError& e) {
        run.stopAt = i;
        run.stop = LoadStop::UndecodableValue;
        run.error = e.what();
    } catch (...) {
        run.failure = std::current_exception();
    }
}

// Files smaller than this are not worth a thread.
constexpr std::size_t kFramesPerThread = 2048;
// The least each helper touching a mapped file ahead of the walk takes on, and the step.
constexpr std::size_t kTouchAheadBytes = std::size_t{8} << 20;
constexpr std::size_t kPageSize = 4096;

}  // namespace

ParseResult parseFrames(std::span<const std::uint8_t> data, const AesCipher* cipher,
                        const TypeRegistry& registry,
                        const std::function<void(LoadedFrame&&)>& sink, unsigned maxThreads) {
    // The first touch of each page of a fresh map is costly (a fault, and on some virtual
    // machines more). The walk below touches every page in order on one thread, so helpers
    // touch the later parts of the file meanwhile and the walk finds them mapped.
    std::vector<std::thread> touchers;
    if (maxThreads > 1 && data.size() >= kTouchAheadBytes) {
        const std::size_t parts = std::min<std::size_t>(maxThreads, data.size() / kTouchAheadBytes);
        for (std::size_t k = 1; k < parts; ++k) {
            touchers.emplace_back([data, k, parts] {
                const std::size_t end = data.size() * (k + 1) / parts;
                unsigned sum = 0;
                for (std::size_t at = data.size() * k / parts; at < end; at += kPageSize) {
                    sum += *static_cast<const volatile std::uint8_t*>(data.data() + at);
                }
                (void)sum;
            });
        }
    }
    struct Joiner {
        std::vector<std::thread>& threads;
        ~Joiner() {
            for (auto& t : threads) {
                t.join();
            }
        }
    } touched{touchers};

    // Frame boundaries follow from the length fields alone.
    std::vector<Bound> bounds;
    std::size_t pos = 0;
    LoadStop structuralStop = LoadStop::None;
    while (pos < data.size()) {
        const std::size_t remaining = data.size() - pos;
        if (remaining < format::kLengthSize) {
            structuralStop = LoadStop::TornTail;
            break;
        }
        const std::uint32_t length = coding::decodeFixed32(data.data() + pos);
        if (length < format::kMinFrameLength) {
            structuralStop = LoadStop::BadLength;
            break;
        }
        if (length > remaining) {
            structuralStop = LoadStop::TornTail;
            break;
        }
        bounds.push_back({pos, length});
        pos += length;
    }
    const std::size_t structuralEnd = pos;

    const std::size_t threads =
        std::clamp<std::size_t>(bounds.size() / kFramesPerThread, 1, std::max(1u, maxThreads));
    std::vector<Run> runs(threads);
    for (std::size_t t = 0; t < threads; ++t) {
        runs[t].begin = bounds.size() * t / threads;
        runs[t].end = bounds.size() * (t + 1) / threads;
    }
    if (threads == 1) {
        decodeRun(runs[0], data, bounds, cipher, registry);
    } else {
        std::vector<std::thread> workers;
        for (std::size_t t = 1; t < threads; ++t) {
            workers.emplace_back([&, t] { decodeRun(runs[t], data, bounds, cipher, registry); });
        }
        decodeRun(runs[0], data, bounds, cipher, registry);
        for (auto& w : workers) {
            w.join();
        }
    }

    // In file order, the first run that stopped holds the first stop of the whole file.
    for (auto& run : runs) {
        for (auto& frame : run.frames) {
            sink(std::move(frame));
        }
        if (run.failure) {
            std::rethrow_exception(run.failure);
        }
        if (run.stopAt) {
            ParseResult result;
            result.validLength = bounds[*run.stopAt].offset;
            result.stop = run.stop;
            if (run.stop == LoadStop::UndecodableValue) {
                result.error = std::move(run.error);
            } else {
                result.droppedBytes = data.size() - result.validLength;
            }
            return result;
        }
    }
    ParseResult result;
    result.validLength = structuralEnd;
    result.stop = structuralStop;
    result.droppedBytes = data.size() - structuralEnd;
    return result;
}

}  // namespace lumi::store
