// Appends batches to a box until it is killed, printing the number of each batch once its write
// has been acknowledged. Run by store_crash_test.
#include "crash_shared.h"

#include <lumi/store/store.h>

#include <QCoreApplication>

#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <string>

using namespace lumi::store;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: store_crash_writer <home> plain|encrypted\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    Store store;
    store.setHome(argv[1]);
    OpenOptions options;
    if (std::strcmp(argv[2], "encrypted") == 0) {
        options.cipher = Store::makeCipher(store_crash::key());
    }
    try {
        Box* box = store_test::run(store.openBox(store_crash::kBoxName, options));
        std::int64_t n = box->get("next", Value(0)).toInt();
        for (;; ++n) {
            // Overwriting the hot keys keeps deletions coming, so compactions run now and then.
            store_test::run(box->putAll({{store_crash::batchKey(n), store_crash::batchValue(n)},
                                         {"hot-" + std::to_string(n % 20), Value(n)},
                                         {"next", Value(n + 1)}}));
            const std::string line = std::to_string(n) + "\n";
            if (::write(STDOUT_FILENO, line.data(), line.size()) < 0) {
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "store_crash_writer: %s\n", e.what());
        return 1;
    }
}
