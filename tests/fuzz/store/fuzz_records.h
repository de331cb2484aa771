/*
 * Test helpers shared by the store fuzzers: a record type that keeps whatever indexed fields it is
 * given, an adapter that reads and writes it, a registry holding two such record types, and a
 * stability check. checkStable encodes a value with that registry, decodes the bytes, and aborts
 * unless every byte was consumed and the decoded value encodes to exactly the same bytes.
 */
#pragma once

#include <lumi/store/binary_io.h>
#include <lumi/store/errors.h>
#include <lumi/store/registry.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace store_fuzz {

using namespace lumi::store;

// A record that keeps whatever fields it was given, so decoding and encoding it again is exact.
struct Bag : RecordObject {
    int id = 0;
    // Field index and value pairs, written back in stored order; after read() they are sorted by
    // index.
    std::vector<std::pair<std::uint8_t, Value>> fields;
    int typeId() const override { return id; }
};

class BagAdapter : public RecordAdapter {
  public:
    explicit BagAdapter(int id) : id_(id) {}
    int typeId() const override { return id_; }
    void write(const RecordObject& record, FieldWriter& out) const override {
        for (const auto& [index, value] : static_cast<const Bag&>(record).fields) {
            out.write(index, value);
        }
    }
    RecordPtr read(RecordFields& fields) const override {
        auto bag = std::make_shared<Bag>();
        bag->id = id_;
        // Walks every possible index in ascending order, so the fields come out sorted whatever
        // order the bytes held them in. That makes the first re-encoding canonical and the second
        // one identical to it.
        for (int i = 0; i < 256; ++i) {
            if (const Value* v = fields.find(static_cast<std::uint8_t>(i))) {
                bag->fields.emplace_back(static_cast<std::uint8_t>(i), *v);
            }
        }
        return bag;
    }

  private:
    int id_;
};

// Built once on first use; it registers type ids 0 and 5, so records with any other id fail to
// decode.
inline const TypeRegistry& registry() {
    static const TypeRegistry r = [] {
        TypeRegistry reg;
        reg.registerAdapter(std::make_shared<BagAdapter>(0));
        reg.registerAdapter(std::make_shared<BagAdapter>(5));
        return reg;
    }();
    return r;
}

inline std::vector<std::uint8_t> encode(const Value& v) {
    BinaryWriter out;
    writeValue(out, v, registry());
    return {out.bytes().begin(), out.bytes().end()};
}

// A decoded value, written and read again, must give the same bytes once more.
inline void checkStable(const Value& v) {
    const auto once = encode(v);
    BinaryReader in(once);
    const Value again = readValue(in, registry());
    // Leftover bytes mean the reader stopped short of what it was given, which also counts as
    // unstable.
    if (in.remaining() != 0 || encode(again) != once) {
        std::fprintf(stderr, "value encoding is not stable\n");
        std::abort();
    }
}

}  // namespace store_fuzz
