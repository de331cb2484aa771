#include "box_setup.h"

#include <QString>

#include <exception>
#include <vector>

#include "encryption_manager.h"
#include "lumi/store/app_support_dir.h"
#include "lumi/store/store.h"
#include "mains/pyq.g.h"
#include "mcqs/test_result_service.h"
#include "syllabu/syllabus_progress_model.g.h"
#include "tests_repository.h"

namespace lumi {
namespace {

// Record codecs by type id, in the order they are registered when still free. The processed
// results codec (23) is registered earlier, at start-up, and so is skipped here.
void registerIfFree(store::Store& store, std::shared_ptr<const store::RecordAdapter> adapter) {
    if (!store.isTaken(adapter->typeId())) {
        store.registerAdapter(std::move(adapter));
    }
}

void registerRecordTypes(store::Store& store) {
    // The codecs of types 6, 5, 2, 23 and 11 are registered here as their modules land; a type
    // without a codec opens its box untyped.
    registerIfFree(store, std::make_shared<TestResultAdapter>());
    registerIfFree(store, std::make_shared<TestAdapter>());
    registerIfFree(store, std::make_shared<mains::PYQModelAdapter>());
    registerIfFree(store, std::make_shared<syllabus::SyllabusProgressAdapter>());
}

store::OpenOptions typed(const store::Store& store, int typeId) {
    store::OpenOptions options;
    if (store.isTaken(typeId)) {
        options.recordType = typeId;
    }
    return options;
}

store::OpenOptions encrypted(const store::Store& store, int typeId,
                             const std::vector<std::uint8_t>& key) {
    store::OpenOptions options = typed(store, typeId);
    options.cipher = store::Store::makeCipher(key);
    return options;
}

}  // namespace

QCoro::Task<> openAllBoxes() {
    const QString home = QString::fromStdString(store::applicationSupportDirectory().string());
    const SecureStorage keys = SecureStorage::inApplicationSupport();
    co_await openAllBoxes(store::Store::instance(), keys, home);
}

QCoro::Task<> openAllBoxes(store::Store& store, SecureStorage keys, QString home) {
    registerRecordTypes(store);

    const QString testsEntry = QString::fromLatin1(kTestsKeyEntry);
    const QString pyqEntry = QString::fromLatin1(kPyqKeyEntry);

    const std::vector<std::uint8_t> testsKey =
        co_await EncryptionManager::getEncryptionKey(keys, testsEntry);
    const std::vector<std::uint8_t> pyqKey =
        co_await EncryptionManager::getEncryptionKey(keys, pyqEntry);

    store.setHome(home.toStdString());

    // Started together, each up to its first wait; then every one is awaited so that none is
    // left running when another has failed.
    std::vector<QCoro::Task<store::Box*>> opening;
    opening.push_back(store.openBox(box_name::testResults, typed(store, 6)));
    opening.push_back(store.openBox(box_name::tests, encrypted(store, 5, testsKey)));
    opening.push_back(store.openBox(box_name::pyq, encrypted(store, 2, pyqKey)));
    opening.push_back(store.openBox(box_name::settings));
    opening.push_back(store.openBox(box_name::testsIndex));
    opening.push_back(store.openBox(box_name::processedTestResults, typed(store, 23)));
    opening.push_back(store.openBox(box_name::syllabusProgress, typed(store, 11)));

    std::exception_ptr firstFailure;
    for (auto& task : opening) {
        try {
            co_await std::move(task);
        } catch (...) {
            if (!firstFailure) {
                firstFailure = std::current_exception();
            }
        }
    }
    if (firstFailure) {
        std::rethrow_exception(firstFailure);
    }
}

QCoro::Task<> userSwitchWipe() {
    co_await userSwitchWipe(store::Store::instance());
}

QCoro::Task<> userSwitchWipe(store::Store& store) {
    for (const char* name : kUserSwitchWipeOrder) {
        co_await store.box(name).clear();
    }
}

}  // namespace lumi
