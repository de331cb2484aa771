#pragma once

#include "lumi/store/key.h"
#include "lumi/store/value.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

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

// Parses frames from offset 0 and hands each to `sink`, in file order, up to the first stop: a
// frame that is cut off, impossibly short or fails its checksum, or (UndecodableValue) one whose
// checksum holds but whose content cannot be decoded. Frames after a stop are never handed on.
//
// With maxThreads above 1 a large file is checked and decoded by that many threads, each over
// its own run of frames; the record codecs then run on those threads and must not share
// unguarded state. The registry must not change meanwhile.
ParseResult parseFrames(std::span<const std::uint8_t> data, const AesCipher* cipher,
                        const TypeRegistry& registry,
                        const std::function<void(LoadedFrame&&)>& sink, unsigned maxThreads = 1);

}  // namespace lumi::store
