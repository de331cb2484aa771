// bank_home [questions]: fills the tests store of the program's home (the folders the XDG
// variables name, as the program finds them) with a synthetic bank of that many questions
// (default 50,000), saved as the program saves a download. startup_bench --bank uses it.
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "box_setup.h"
#include "synthetic_bank.h"
#include "tests_repository.h"

namespace {

QCoro::Task<int> fill(int count) {
    co_await lumi::openAllBoxes();
    lumi::synthetic::BankSpec spec;
    spec.questions = count;
    const QJsonArray array =
        QJsonDocument::fromJson(lumi::synthetic::questionsJson(spec, 0, count)).array();
    std::vector<lumi::Test> tests;
    tests.reserve(static_cast<std::size_t>(array.size()));
    for (const QJsonValue& value : array) {
        tests.push_back(lumi::Test::fromJson(value.toObject()));
    }
    lumi::TestsRepository repository;
    co_await repository.saveTests(std::move(tests));
    std::printf("%d questions saved\n", count);
    co_return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 50000;
    int code = 1;
    auto run = [&]() -> QCoro::Task<void> {
        try {
            code = co_await fill(count);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bank_home: %s\n", e.what());
        }
        QCoreApplication::exit(code);
    };
    QTimer::singleShot(0, [&] { run(); });
    app.exec();
    return code;
}
