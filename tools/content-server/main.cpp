// content-server --port N --data DIR
// Serves the content-server endpoints on 127.0.0.1 from DIR; --port 0 takes any free port. The
// first line on stdout names the address it listens on. Ends cleanly on SIGTERM and SIGINT.
#include <unistd.h>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>

#include "build_settings.h"
#include "server.h"

namespace {

// Self-pipe for signals: the handler writes one byte to the write end, and a QSocketNotifier on
// the read end turns that byte into a quit inside the event loop. This is needed because a signal
// handler may only call async-signal-safe functions such as write.
int signalPipe[2] = {-1, -1};

// Runs in signal context, so it only writes and never touches Qt objects. A failed write is
// ignored.
void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on (0: any free port)."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption dataOption(QStringLiteral("data"),
                                        QStringLiteral("Folder of the server's data."),
                                        QStringLiteral("DIR"));
    parser.addOption(portOption);
    parser.addOption(dataOption);
    parser.process(app);

    bool portOk = false;
    // toUInt rejects text and negative numbers. A value such as "70000" parses but fails the range
    // check, so the process exits with 2.
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "--port needs a number from 0 to 65535\n");
        return 2;
    }
    const QString dataDir = parser.value(dataOption);
    if (dataDir.isEmpty() || !QDir(dataDir).exists()) {
        std::fprintf(stderr, "--data needs an existing folder\n");
        return 2;
    }

    // The pipe is created before the handlers are installed below, so a signal never finds the
    // write end unopened.
    if (::pipe(signalPipe) != 0) {
        std::perror("pipe");
        return 1;
    }
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    // Reading the byte drains the pipe; otherwise the read end stays readable and the notifier
    // would keep firing. quit() makes app.exec() return.
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // With SIGPIPE ignored, writing to a socket the client already closed returns an error instead
    // of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    const auto& settings = build_settings::current();
    ContentServer server(QDir(dataDir).absolutePath(), QByteArray::fromStdString(settings.appToken),
                         QByteArray::fromStdString(settings.appKey));
    // listen returns the port actually bound, which is the chosen free port when 0 was asked; 0
    // means listening failed.
    const quint16 listening = server.listen(static_cast<quint16>(port));
    if (listening == 0) {
        return 1;
    }
    // The flush is needed because stdout is fully buffered when it is not a terminal, and a parent
    // reading this line would otherwise wait.
    std::printf("listening on 127.0.0.1:%u\n", unsigned(listening));
    std::fflush(stdout);

    const int code = app.exec();
    server.context().log(QStringLiteral("stopped"));
    return code;
}
