// Feeds arbitrary bytes to the value decoder; whatever decodes must re-encode stably.
#include "fuzz_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace store_fuzz;
    Value value;
    try {
        BinaryReader in({data, size});
        value = readValue(in, registry());
    } catch (const BoxError&) {
        return 0;
    }
    checkStable(value);
    return 0;
}
