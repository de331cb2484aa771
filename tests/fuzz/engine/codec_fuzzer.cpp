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
    // A message given up to the decoder, whose byte list may take its buffer over, reads as the
    // same one only looked at; a value given up to the encoder encodes to the same bytes.
    const auto owned = [&] { return std::vector<uint8_t>(bytes.begin(), bytes.end()); };
    auto call = methods.decodeMethodCall(bytes);
    auto ownedCall = methods.decodeMethodCall(owned());
    if (call.has_value() != ownedCall.has_value() ||
        (call &&
         (call->method != ownedCall->method || !(call->arguments == ownedCall->arguments)))) {
        std::abort();
    }
    if (call) {
        const std::vector<uint8_t> encoded = methods.encodeMethodCall(*call);
        if (methods.decodeMethodCall(encoded) == std::nullopt ||
            methods.encodeMethodCall(call->method, std::move(ownedCall->arguments)) != encoded) {
            std::abort();
        }
    }
    auto envelope = methods.decodeEnvelope(bytes);
    auto ownedEnvelope = methods.decodeEnvelope(owned());
    if (envelope.has_value() != ownedEnvelope.has_value() ||
        (envelope && !(envelope->value == ownedEnvelope->value))) {
        std::abort();
    }
    if (envelope) {
        const auto encoded = envelope->ok() ? methods.encodeSuccessEnvelope(envelope->value)
                                            : methods.encodeErrorEnvelope(*envelope->error);
        if (!methods.decodeEnvelope(encoded) ||
            (envelope->ok() &&
             methods.encodeSuccessEnvelope(std::move(ownedEnvelope->value)) != encoded)) {
            std::abort();
        }
    }
    return 0;
}
