// Feeds box files to the loader. The first byte picks the form of the rest:
//   0: the rest is the file as it stands (mostly exercises the stop rules);
//   1: plain, 2: encrypted: the rest is a list of frames, each a 16-bit size and that many bytes
//      of key and value, which the harness wraps with their length and checksum (and, for 2,
//      whose value part it encrypts), so the decoders behind the checksum are reached.
#include "fuzz_records.h"

#include <lumi/store/cipher.h>
#include <lumi/store/frames.h>

#include <cstring>

namespace {

using namespace store_fuzz;

const AesCipher& cipher() {
    static const AesCipher c(std::vector<std::uint8_t>(32, 0x5A));
    return c;
}

// Where the value starts in a frame body of key kind and key, or the body's end.
std::size_t valueStart(const std::uint8_t* body, std::size_t n) {
    if (n == 0) {
        return 0;
    }
    std::size_t keyEnd = body[0] == 0 ? 5 : (body[0] == 1 && n > 1 ? 2 + body[1] : 1);
    return std::min(keyEnd, n);
}

std::vector<std::uint8_t> buildFile(const std::uint8_t* data, std::size_t size, bool encrypted) {
    std::vector<std::uint8_t> file;
    const std::uint32_t seed = encrypted ? cipher().keyCrc() : 0;
    std::size_t pos = 0;
    while (pos + 2 <= size) {
        std::size_t n = data[pos] | (data[pos + 1] << 8);
        pos += 2;
        n = std::min(n, size - pos);
        const std::uint8_t* body = data + pos;
        pos += n;

        BinaryWriter frame;
        frame.writeU32(0);
        const std::size_t split = encrypted ? valueStart(body, n) : n;
        frame.writeBytes(body, split);
        if (encrypted && split < n) {
            cipher().encrypt({body + split, n - split}, frame);
        }
        frame.setU32At(0, static_cast<std::uint32_t>(frame.size() + 4));
        frame.writeU32(crc32(frame.bytes(), seed));
        file.insert(file.end(), frame.bytes().begin(), frame.bytes().end());
    }
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t mode = data[0] % 3;
    const bool encrypted = mode == 2;
    std::vector<std::uint8_t> file = mode == 0 ? std::vector<std::uint8_t>(data + 1, data + size)
                                               : buildFile(data + 1, size - 1, encrypted);
    const AesCipher* c = encrypted ? &cipher() : nullptr;
    std::size_t last = 0;
    const ParseResult result = parseFrames(file, c, registry(), [&](LoadedFrame&& f) {
        if (f.offset != last || f.length < 8) {
            std::abort();
        }
        last = f.offset + f.length;
        if (f.value) {
            checkStable(*f.value);
        }
    });
    const bool undecodable = result.stop == LoadStop::UndecodableValue;
    if (result.validLength != last || result.validLength > file.size() ||
        result.stoppedEarly() != (result.validLength < file.size()) ||
        result.droppedBytes != (undecodable ? 0 : file.size() - result.validLength) ||
        undecodable == result.error.empty()) {
        std::abort();
    }
    return 0;
}
