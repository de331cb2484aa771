#include "lumi/store/frames.h"

#include "lumi/store/binary_io.h"
#include "lumi/store/cipher.h"
#include "lumi/store/coding.h"
#include "lumi/store/errors.h"
#include "lumi/store/format.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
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

LoadedFrame decodeFrame(const std::uint8_t* data, std::uint32_t length,
                        AesCipher::Decryptor* decryptor, const TypeRegistry& registry,
                        std::vector<std::uint8_t>& plain) {
    const std::size_t body = length - format::kChecksumSize;
    BinaryReader in(
        std::span<const std::uint8_t>(data + format::kLengthSize, body - format::kLengthSize));
    LoadedFrame frame;
    frame.length = length;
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

// Checks and decodes one frame at a time, with a decrypting context of its own.
class FrameDecoder {
  public:
    // Throws what setting up the cipher throws.
    FrameDecoder(const AesCipher* cipher, const TypeRegistry& registry)
        : seed_(cipher ? cipher->keyCrc() : 0), registry_(registry) {
        if (cipher) {
            decryptor_.emplace(*cipher);
        }
    }

    // The whole frame's bytes, found at `offset` of the file. None when it decodes, else
    // BadChecksum, or UndecodableValue with the decoder's message in `error`; anything other
    // than a decoding fault is thrown.
    LoadStop decode(const std::uint8_t* data, std::uint32_t length, std::size_t offset,
                    LoadedFrame& frame, std::string& error) {
        const std::size_t body = length - format::kChecksumSize;
        if (crc32({data, body}, seed_) != coding::decodeFixed32(data + body)) {
            return LoadStop::BadChecksum;
        }
        try {
            frame =
                decodeFrame(data, length, decryptor_ ? &*decryptor_ : nullptr, registry_, plain_);
        } catch (const BoxError& e) {
            error = e.what();
            return LoadStop::UndecodableValue;
        }
        frame.offset = offset;
        return LoadStop::None;
    }

  private:
    std::uint32_t seed_;
    const TypeRegistry& registry_;
    std::optional<AesCipher::Decryptor> decryptor_;
    std::vector<std::uint8_t> plain_;
};

// A large file is cut into contiguous pieces, and each thread takes the next piece no thread
// has taken and reads, checks and decodes the frames that start in it on its own, with no
// hand-off to any other thread and no wait: only the first piece knows where its first frame
// starts, so the others find theirs with one bounded pass over their own bytes. Whether each
// piece started where the frames of the one before it end is settled on the calling thread,
// which hands the pieces' frames on in file order as they are done; the rare piece that started
// at bytes that only looked like a frame is walked again there, up to a frame it did find. Each
// thread reads through one reused window, and the file's pages are never mapped into the
// process.

// A thread's window onto the file: bytes are read this many at a time, and a frame larger than
// that gets room of its own size.
constexpr std::size_t kWindowBytes = std::size_t{1} << 20;
// Files smaller than this are read and decoded on the calling thread alone.
constexpr std::size_t kThreadedBytes = std::size_t{4} << 20;
// A larger file is cut into pieces that the threads take one after another, a few per thread,
// so that a thread the system holds up holds up the open by one piece at most.
constexpr std::size_t kPiecesPerThread = 4;
constexpr std::size_t kSmallestPiece = std::size_t{1} << 20;
constexpr std::size_t kLargestPiece = std::size_t{8} << 20;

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

// The bytes of the file that a thread has read last, from `base` on.
class Window {
  public:
    Window(FrameSource& source, std::uint64_t total) : source_(source), total_(total) {}
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window() { delete[] data_; }

    // Makes the file's bytes from `from` to `to` present, dropping those before `from`. Where it
    // must read at all it reads on to a window's worth, though not past `limit` unless `to` is,
    // so that reads stay large. False when the data ends first. Throws what the source throws.
    bool hold(std::size_t from, std::size_t to, std::size_t limit) {
        if (from >= base_ && to <= base_ + filled_) {
            return true;
        }
        const std::size_t keep =
            from >= base_ && from < base_ + filled_ ? base_ + filled_ - from : 0;
        const std::size_t want =
            std::max(to, std::min({from + kWindowBytes, limit, static_cast<std::size_t>(total_)}));
        if (want - from > capacity_) {
            // A small box, read whole at once, needs no more room than its size.
            auto* fresh = new std::uint8_t[want - from];
            prefault(fresh, want - from);
            if (keep > 0) {
                std::memcpy(fresh, data_ + (from - base_), keep);
            }
            delete[] data_;
            data_ = fresh;
            capacity_ = want - from;
        } else if (keep > 0 && from != base_) {
            std::memmove(data_, data_ + (from - base_), keep);
        }
        base_ = from;
        filled_ = keep;
        while (base_ + filled_ < want) {
            const std::size_t got =
                source_.readAt(base_ + filled_, data_ + filled_, want - base_ - filled_);
            if (got == 0) {
                break;
            }
            filled_ += got;
        }
        return base_ + filled_ >= to;
    }
    const std::uint8_t* at(std::size_t pos) const { return data_ + (pos - base_); }
    // The bytes held from `pos` on.
    std::size_t heldFrom(std::size_t pos) const { return base_ + filled_ - pos; }
    std::uint64_t total() const { return total_; }

  private:
    FrameSource& source_;
    std::uint64_t total_;
    std::uint8_t* data_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t base_ = 0;
    std::size_t filled_ = 0;
};

// Raises `to` to at least `at`.
void raise(std::atomic<std::size_t>& to, std::size_t at) {
    std::size_t now = to.load(std::memory_order_relaxed);
    while (now < at && !to.compare_exchange_weak(now, at, std::memory_order_relaxed)) {
    }
}

// Walks, checks and decodes the frames from `pos` on while they start before `end`, reading no
// further than the last of them needs, and hands each to `found`, which ends the walk by
// returning false. Returns why the frames stopped, with `pos` at the frame that stopped them (or
// after the last one found); for UndecodableValue the decoder's message is in `error`. Throws
// what reading throws. A walk whose frames are known to be the file's own raises `reach` to
// the end of a frame that reaches past `end`, before reading it, so that the threads looking
// for frames in the pieces it covers can stop.
template <typename Found>
LoadStop walkFrames(Window& window, FrameDecoder& decoder, std::size_t& pos, std::size_t end,
                    std::string& error, std::atomic<std::size_t>* reach, const Found& found) {
    const std::size_t limit = end;
    const auto total = static_cast<std::size_t>(window.total());
    while (pos < end) {
        const std::size_t remaining = total - pos;
        if (remaining < format::kLengthSize ||
            !window.hold(pos, pos + format::kLengthSize, limit)) {
            return LoadStop::TornTail;
        }
        const std::uint32_t length = coding::decodeFixed32(window.at(pos));
        if (length < format::kMinFrameLength) {
            return LoadStop::BadLength;
        }
        // A damaged length can claim far more than the file holds.
        if (length > remaining) {
            return LoadStop::TornTail;
        }
        if (reach && pos + length > end) {
            raise(*reach, pos + length);
        }
        if (!window.hold(pos, pos + length, limit)) {
            return LoadStop::TornTail;
        }
        LoadedFrame frame;
        const LoadStop stop = decoder.decode(window.at(pos), length, pos, frame, error);
        if (stop != LoadStop::None) {
            return stop;
        }
        pos += length;
        if (!found(std::move(frame))) {
            break;
        }
    }
    return LoadStop::None;
}

// What the threads of one parse tell each other without waiting: that the frames ended, so that
// nothing more is needed, and how far a frame known to be the file's own reaches, so that the
// pieces it covers hold no frame to look for.
struct Progress {
    std::atomic<bool> ended{false};
    std::atomic<std::size_t> reach{0};

    // Whether the frames that start before `end` may still be needed.
    bool needed(std::size_t end) const {
        return !ended.load(std::memory_order_relaxed) &&
               reach.load(std::memory_order_relaxed) < end;
    }
};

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

// Where the first frame of the piece from `begin` to `end` probably starts, found from its own
// bytes: the first offset at which a whole frame passes its checksum and the headers that
// follow it, where they lie in the bytes read, are possible. A guess only, since a value may
// hold bytes that look like frames. One look per byte, and checksums of no more bytes than the
// piece holds, so that a piece inside one large value costs no more than decoding it would.
std::optional<std::size_t> guessFirstFrame(Window& window, std::size_t begin, std::size_t end,
                                           std::uint32_t seed, const Progress& progress) {
    const auto total = static_cast<std::size_t>(window.total());
    std::size_t budget = end - begin;
    std::size_t at = begin;
    while (at < end) {
        if (!progress.needed(end) || total - at < format::kMinFrameLength ||
            !window.hold(at, at + format::kMinFrameLength, end)) {
            return std::nullopt;
        }
        // Each offset whose smallest frame the window holds.
        const std::size_t held = at + window.heldFrom(at);
        const std::size_t last = std::min(end, held - format::kMinFrameLength + 1);
        for (; at < last; ++at) {
            if (at % 4096 == 0 && !progress.needed(end)) {
                return std::nullopt;
            }
            const std::uint8_t* frame = window.at(at);
            const std::uint32_t length = coding::decodeFixed32(frame);
            if (length > total - at || !possibleHeader(frame, held - at, false)) {
                continue;
            }
            bool possible = true;
            std::size_t next = at + length;
            for (int k = 0;
                 k < kGuessHeadersAhead && possible && next + format::kLengthSize <= held; ++k) {
                const std::uint8_t* header = window.at(next);
                possible = possibleHeader(header, held - next, false);
                next += coding::decodeFixed32(header);
            }
            if (!possible) {
                continue;
            }
            // A frame the checksums left cannot pay for is passed over: a true first frame that
            // large leaves the piece to the settling.
            const std::size_t body = length - format::kChecksumSize;
            if (body > budget) {
                continue;
            }
            budget -= body;
            // The window may move on to hold the whole frame: look on from its new place.
            if (!window.hold(at, at + length, end)) {
                return std::nullopt;
            }
            frame = window.at(at);
            if (crc32({frame, body}, seed) == coding::decodeFixed32(frame + body)) {
                return at;
            }
            ++at;
            break;
        }
    }
    return std::nullopt;
}

// What one thread found in a piece of the file: a run of frames that follow each other from
// where it found the first one, and why the run ended.
struct Piece {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::vector<LoadedFrame> frames;
    std::size_t next = 0;            // after the last frame of the run, or at its stop
    LoadStop stop = LoadStop::None;  // what stopped the run at `next`
    std::string error;               // the decoder's message for UndecodableValue
    // The run ended before the piece did for another cause (a read that failed, no frame
    // found, a piece never taken): the settling walks on from `next` itself.
    bool incomplete = true;
    std::atomic<bool> done{false};  // set by its thread once the run is there to be taken
};

// The frames of a piece from whose sizes the room for the rest is guessed.
constexpr std::size_t kFramesToEstimate = 32;

// Finds the piece's first frame (the file's first offset is one) and decodes the run of frames
// from there, as long as they may be needed; never throws, so that whatever it could not do is
// left to the settling.
void readPiece(Piece& piece, Window& window, FrameDecoder& decoder, std::uint32_t seed,
               Progress& progress) {
    try {
        const bool first = piece.begin == 0;
        std::optional<std::size_t> start;
        if (first) {
            start = 0;
        } else if (progress.needed(piece.end)) {
            start = guessFirstFrame(window, piece.begin, piece.end, seed, progress);
        }
        if (start) {
            piece.next = *start;
            const auto keep = [&](LoadedFrame&& frame) {
                if (piece.frames.size() == kFramesToEstimate) {
                    // Room for the rest at the size of the frames so far, a quarter more, instead
                    // of moving the frames each time the room runs out.
                    const std::size_t seen = piece.next - *start;
                    piece.frames.reserve((piece.end - *start) / seen * kFramesToEstimate * 5 / 4);
                }
                piece.frames.push_back(std::move(frame));
                return progress.needed(piece.end);
            };
            piece.stop = walkFrames(window, decoder, piece.next, piece.end, piece.error,
                                    first ? &progress.reach : nullptr, keep);
            piece.incomplete = piece.stop == LoadStop::None && piece.next < piece.end;
        }
    } catch (...) {
        // The frames found stand; the settling walks on after the last of them.
        piece.incomplete = true;
        piece.stop = LoadStop::None;
        if (!piece.frames.empty()) {
            piece.next = piece.frames.back().offset + piece.frames.back().length;
        }
    }
    piece.done.store(true, std::memory_order_release);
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

// Threads that help open large boxes, started when first needed and kept for the opens after:
// starting threads for every open cost as much as decoding a small large box. Never destroyed,
// since its threads may outlive exit.
class Helpers {
  public:
    static Helpers& instance() {
        static Helpers* helpers = new Helpers;
        return *helpers;
    }

    // Runs `task` once on each of up to n threads, as each is free, and returns at once. The task
    // must not throw.
    void post(std::size_t n, const std::function<void()>& task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.insert(tasks_.end(), n, task);
            try {
                for (; threads_ < n; ++threads_) {
                    std::thread(&Helpers::serve, this).detach();
                }
            } catch (const std::system_error&) {
                // Fewer threads to be had: the caller does what they leave.
            }
        }
        wake_.notify_all();
    }

  private:
    void serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !tasks_.empty(); });
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::size_t threads_ = 0;
};

// Lets helpers into a parse's state only while the parse goes on, and lets the parse end only
// once the helpers inside have left.
class Gate {
  public:
    bool enter() {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return false;
        }
        ++inside_;
        return true;
    }
    void leave() {
        std::lock_guard lock(mutex_);
        if (--inside_ == 0 && closed_) {
            left_.notify_one();
        }
    }
    void closeAndWait() {
        std::unique_lock lock(mutex_);
        closed_ = true;
        left_.wait(lock, [&] { return inside_ == 0; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable left_;
    int inside_ = 0;
    bool closed_ = false;
};

ParseResult stoppedAt(std::size_t at, LoadStop stop, std::string error, std::uint64_t total) {
    ParseResult result;
    result.validLength = at;
    result.stop = stop;
    if (stop == LoadStop::UndecodableValue) {
        result.error = std::move(error);
    } else {
        result.droppedBytes = static_cast<std::size_t>(total) - at;
    }
    return result;
}

}  // namespace

ParseResult parseFrames(FrameSource& source, const AesCipher* cipher, const TypeRegistry& registry,
                        const std::function<void(LoadedFrame&&)>& sink, unsigned maxThreads) {
    const std::uint64_t total = source.size();
    Window window(source, total);
    FrameDecoder decoder(cipher, registry);
    std::string error;
    std::size_t pos = 0;
    const auto handOn = [&](LoadedFrame&& frame) {
        sink(std::move(frame));
        return true;
    };
    if (maxThreads <= 1 || total < kThreadedBytes) {
        const auto end = static_cast<std::size_t>(total);
        const LoadStop stop = walkFrames(window, decoder, pos, end, error, nullptr, handOn);
        return stoppedAt(pos, stop, std::move(error), total);
    }

    const std::size_t threads = std::size_t{maxThreads} + 1;
    const std::size_t pieceBytes =
        std::clamp<std::size_t>(static_cast<std::size_t>(total / kPiecesPerThread / threads),
                                kSmallestPiece, kLargestPiece);
    const auto pieceCount = static_cast<std::size_t>((total + pieceBytes - 1) / pieceBytes);
    std::unique_ptr<Piece[]> pieces(new Piece[pieceCount]);
    for (std::size_t p = 0; p < pieceCount; ++p) {
        pieces[p].begin = static_cast<std::size_t>(total * p / pieceCount);
        pieces[p].end = static_cast<std::size_t>(total * (p + 1) / pieceCount);
    }
    const std::uint32_t seed = cipher ? cipher->keyCrc() : 0;
    std::atomic<std::size_t> nextPiece{0};
    Progress progress;
    auto takePieces = [&](Window& w, FrameDecoder& d) {
        for (std::size_t p; !progress.ended.load(std::memory_order_relaxed) &&
                            (p = nextPiece.fetch_add(1)) < pieceCount;) {
            readPiece(pieces[p], w, d, seed, progress);
        }
    };

    // Each piece's run is the file's own from the first of its frames that the frames so far
    // come to; what lies before it, or after a run that ended early, is walked here. A result
    // once the frames stop in it.
    auto settle = [&](Piece& piece) -> std::optional<ParseResult> {
        auto next = piece.frames.begin();
        auto seek = [&] {
            while (next != piece.frames.end() && next->offset < pos) {
                ++next;
            }
            return next != piece.frames.end() && next->offset == pos;
        };
        while (pos < piece.end) {
            if (seek()) {
                for (; next != piece.frames.end(); ++next) {
                    sink(std::move(*next));
                }
                pos = piece.next;
                if (piece.stop != LoadStop::None) {
                    return stoppedAt(pos, piece.stop, std::move(piece.error), total);
                }
                if (!piece.incomplete) {
                    break;
                }
            }
            const LoadStop stop = walkFrames(window, decoder, pos, piece.end, error,
                                             &progress.reach, [&](LoadedFrame&& frame) {
                                                 sink(std::move(frame));
                                                 return !seek();
                                             });
            if (stop != LoadStop::None) {
                return stoppedAt(pos, stop, std::move(error), total);
            }
        }
        piece.frames = {};
        return std::nullopt;
    };

    // The calling thread takes the first piece, whose frames are known to be the file's own.
    std::size_t taken = nextPiece.fetch_add(1);
    // Helpers come in while the parse goes on; however it ends, it waits for those inside to
    // leave before the pieces go.
    const auto gate = std::make_shared<Gate>();
    struct Closer {
        Gate& gate;
        std::atomic<bool>& ended;
        ~Closer() {
            ended = true;
            gate.closeAndWait();
        }
    } const closer{*gate, progress.ended};
    const auto help = [&] {
        try {
            Window w(source, total);
            FrameDecoder d(cipher, registry);
            takePieces(w, d);
        } catch (...) {
            // It took no piece: the others take them.
        }
    };
    // `help` is called only inside the gate, while this call still runs.
    Helpers::instance().post(threads - 1, [gate, &help] {
        if (gate->enter()) {
            help();
            gate->leave();
        }
    });
    // The calling thread takes pieces too, and between them hands on those that are done, in
    // file order, beside the other threads' work; it waits only for the last pieces.
    std::size_t settled = 0;
    auto settleDone = [&]() -> std::optional<ParseResult> {
        for (; settled < pieceCount && pieces[settled].done.load(std::memory_order_acquire);
             ++settled) {
            if (auto result = settle(pieces[settled])) {
                return result;
            }
        }
        return std::nullopt;
    };
    for (; taken < pieceCount; taken = nextPiece.fetch_add(1)) {
        readPiece(pieces[taken], window, decoder, seed, progress);
        if (auto result = settleDone()) {
            return *result;
        }
    }
    // Every piece is taken by now, and done once the helpers still at one leave.
    gate->closeAndWait();
    if (auto result = settleDone()) {
        return *result;
    }
    return stoppedAt(pos, LoadStop::None, {}, total);
}

ParseResult parseFrames(std::span<const std::uint8_t> data, const AesCipher* cipher,
                        const TypeRegistry& registry,
                        const std::function<void(LoadedFrame&&)>& sink, unsigned maxThreads) {
    MemorySource source(data);
    return parseFrames(source, cipher, registry, sink, maxThreads);
}

}  // namespace lumi::store
