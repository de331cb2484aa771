#include "lumi/store/frames.h"

#include "lumi/store/binary_io.h"
#include "lumi/store/cipher.h"
#include "lumi/store/coding.h"
#include "lumi/store/errors.h"
#include "lumi/store/format.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>
#include <thread>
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

}  // namespace

ParseResult parseFrames(std::span<const std::uint8_t> data, const AesCipher* cipher,
                        const TypeRegistry& registry,
                        const std::function<void(LoadedFrame&&)>& sink, unsigned maxThreads) {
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
