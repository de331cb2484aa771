// One start's key requests on a secure-storage file, at a moment given on the command line:
//   key_request_child <file> <epoch milliseconds to start at>
// Prints "<tests key>|<Mains key>" in base64url and ends with 0, or prints the error and ends
// with 1. The data-protection key lies where XDG_CONFIG_HOME says.
#include <QCoreApplication>
#include <QDateTime>
#include <QThread>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>

#include "encryption_manager.h"

namespace {

QString text(const std::vector<std::uint8_t>& key) {
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(key.data()), qsizetype(key.size()))
            .toBase64(QByteArray::Base64UrlEncoding));
}

QCoro::Task<int> requestBoth(lumi::SecureStorage storage) {
    try {
        const QString testsEntry = QString::fromLatin1(lumi::kTestsKeyEntry);
        const QString pyqEntry = QString::fromLatin1(lumi::kPyqKeyEntry);
        const auto tests = co_await lumi::EncryptionManager::getEncryptionKey(storage, testsEntry);
        const auto pyq = co_await lumi::EncryptionManager::getEncryptionKey(storage, pyqEntry);
        std::printf("%s|%s\n", qPrintable(text(tests)), qPrintable(text(pyq)));
        co_return 0;
    } catch (const std::exception& e) {
        std::printf("error: %s\n", e.what());
        co_return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: key_request_child <file> <start at, epoch ms>\n");
        return 2;
    }
    const qint64 startAt = QByteArray(argv[2]).toLongLong();
    while (QDateTime::currentMSecsSinceEpoch() < startAt) {
        QThread::usleep(200);
    }
    const lumi::SecureStorage storage(QString::fromLocal8Bit(argv[1]));
    return QCoro::waitFor(requestBoth(storage));
}
