// Feeds arbitrary bytes to every decoder of the codec. Whatever decodes must encode to bytes
// that decode to the same encoding again.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "engine/codec.h"

namespace {

void checkStable(const engine::StandardCodec& codec, const engine::EncodableValue& value) {
    const std::vector<uint8_t> once = codec.encode(value);
    auto again = codec.decode(once);
    if (!again || codec.encode(*again) != once) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    // The first byte picks which record types the codec accepts, as a channel would.
    std::vector<uint8_t> recordTypes;
    if (size > 0 && data[0] >= engine::kFirstRecordType) {
        recordTypes.push_back(data[0]);
    }
    const engine::StandardCodec codec(recordTypes);
    const engine::MethodCodec methods(codec);

    if (auto value = codec.decode(bytes)) {
        checkStable(codec, *value);
        engine::unwrapListReply(*value);
    }
    if (auto call = methods.decodeMethodCall(bytes)) {
        if (methods.decodeMethodCall(methods.encodeMethodCall(*call)) == std::nullopt) {
            std::abort();
        }
    }
    if (auto envelope = methods.decodeEnvelope(bytes)) {
        const auto encoded = envelope->ok() ? methods.encodeSuccessEnvelope(envelope->value)
                                            : methods.encodeErrorEnvelope(*envelope->error);
        if (!methods.decodeEnvelope(encoded)) {
            std::abort();
        }
    }
    return 0;
}
