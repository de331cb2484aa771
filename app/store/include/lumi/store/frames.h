#pragma once

#include "lumi/store/key.h"
#include "lumi/store/value.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace lumi::store {

class AesCipher;
class BinaryWriter;
class TypeRegistry;

// Appends one frame: the value, or a deletion when `value` is null.
void writeFrame(BinaryWriter& out, const Key& key, const Value* value, const AesCipher* cipher,
                const TypeRegistry& registry);

struct LoadedFrame {
    Key key;
    std::optional<Value> value;  // empty for a deletion
    std::size_t offset = 0;
    std::uint32_t length = 0;
};

struct ParseResult {
    // Where parsing stopped: the end of the last whole, valid frame.
    std::size_t validLength = 0;
    bool stoppedEarly = false;
};

// Parses frames from offset 0 and hands each to `sink`, in file order. Stops at the first frame
// that is cut off, impossibly short or fails its checksum. A frame before that stop whose
// checksum holds but whose content cannot be decoded throws BoxError (the first such frame).
//
// With maxThreads above 1 a large file is checked and decoded by that many threads, each over
// its own run of frames; the record codecs then run on those threads and must not share
// unguarded state. The registry must not change meanwhile.
ParseResult parseFrames(std::span<const std::uint8_t> data, const AesCipher* cipher,
                        const TypeRegistry& registry,
                        const std::function<void(LoadedFrame&&)>& sink, unsigned maxThreads = 1);

}  // namespace lumi::store
