// qbank-gen --questions N [--per-test K] [--seed S] --out DIR
// Writes a synthetic bank of N questions as the local server's data (DIR/questions) and its
// catalogues (DIR/assets). Start the server with --data DIR to serve it.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>

#include "synthetic_bank.h"

// Parses the bank options, with defaults of 50,000 questions, 20 per test and a fixed seed, and
// hands the filled BankSpec to writeBank, which writes the question files and catalogues under
// DIR. Bad or missing options print a usage line and exit with 2; a failed write exits with 1.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption count(QStringLiteral("questions"), QStringLiteral("Questions."),
                                   QStringLiteral("N"), QStringLiteral("50000"));
    const QCommandLineOption perTest(QStringLiteral("per-test"),
                                     QStringLiteral("Questions per test."), QStringLiteral("K"),
                                     QStringLiteral("20"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed."),
                                  QStringLiteral("S"), QStringLiteral("20240601"));
    const QCommandLineOption out(QStringLiteral("out"), QStringLiteral("Output folder."),
                                 QStringLiteral("DIR"));
    parser.addOptions({count, perTest, seed, out});
    parser.process(app);

    lumi::synthetic::BankSpec spec;
    bool ok1 = false, ok2 = false, ok3 = false;
    spec.questions = parser.value(count).toInt(&ok1);
    spec.questionsPerTest = parser.value(perTest).toInt(&ok2);
    spec.seed = parser.value(seed).toUInt(&ok3);
    // Zero questions is accepted and gives an empty bank; per-test must be at least 1 because
    // question indices are divided by it.
    if (!ok1 || !ok2 || !ok3 || spec.questions < 0 || spec.questionsPerTest < 1 ||
        parser.value(out).isEmpty()) {
        std::fprintf(stderr,
                     "usage: qbank-gen --questions N [--per-test K] [--seed S] --out DIR\n");
        return 2;
    }
    const QDir dir(parser.value(out));
    if (!lumi::synthetic::writeBank(spec, dir.filePath(QStringLiteral("questions")),
                                    dir.filePath(QStringLiteral("assets")))) {
        std::fprintf(stderr, "could not write the bank into %s\n", qPrintable(dir.path()));
        return 1;
    }
    // The test count is recomputed from the spec: 50,000 questions at 20 per test print 2500
    // tests.
    std::printf("%d questions in %zu tests written to %s\n", spec.questions,
                lumi::synthetic::tests(spec).size(), qPrintable(dir.absolutePath()));
    return 0;
}
