#pragma once

#include "../../unit/store/store_test_support.h"

#include <lumi/store/value.h>

#include <cstdint>
#include <string>
#include <vector>

namespace store_crash {

inline const char* const kBoxName = "crash";

inline std::vector<std::uint8_t> key() {
    std::vector<std::uint8_t> k(32);
    for (std::size_t i = 0; i < k.size(); ++i) {
        k[i] = static_cast<std::uint8_t>(0xA5 ^ (i * 11));
    }
    return k;
}

// The value every batch stores under its own key, so a reader can tell it is whole.
inline lumi::store::Value batchValue(std::int64_t n) {
    std::string text = "batch " + std::to_string(n) + ":";
    text.append(200 + static_cast<std::size_t>(n % 97), static_cast<char>('a' + n % 26));
    return lumi::store::Value(
        lumi::store::ValueList{lumi::store::Value(n), lumi::store::Value(text)});
}

inline std::string batchKey(std::int64_t n) {
    return "batch-" + std::to_string(n);
}

}  // namespace store_crash
