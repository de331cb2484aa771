/*
 * Runs the local content server as a child process and talks to it over plain sockets. The
 * constructor can copy sample data into a temporary folder, then forks and execs the server with
 * port 0 and that folder, and reads the server's first stdout line to learn the port it bound. On
 * any failure port_ stays 0, which both ok() and request() check. settings() points the build's
 * server addresses at baseUrl(), and each control call (setFault, reset, setVersion, received) is
 * one blocking request() exchange. stop(), also run by the destructor, ends the child, closes the
 * pipe and clears the port.
 */
#include "test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QUrl>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace lumi::test {
namespace {

// Both limits are in milliseconds and only bound a hung server: one for the startup line, one for
// each wait on a response's next bytes.
constexpr int kStartTimeoutMs = 20000;
constexpr int kExchangeTimeoutMs = 30000;
// The address prefix the build uses for its local server; settings() swaps it for this instance's
// address.
const QByteArray kBuildLocalBase = "http://127.0.0.1:" LUMI_LOCAL_SERVER_PORT_TEXT;

// Copies every file under from into to, keeping relative paths and creating folders as needed; a
// file already present in to is kept, since QFile::copy does not overwrite.
void copyTree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    const QDir source(from);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = QDir(to).filePath(source.relativeFilePath(file));
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(file, target);
    }
}

// Reads one line from fd, waiting at most timeoutMs in all.
QByteArray readLine(int fd, int timeoutMs) {
    QByteArray line;
    char c = 0;
    while (true) {
        // Reads one byte per poll so nothing after the newline is consumed; a timeout, read error
        // or end of stream gives an empty line, which the constructor rejects.
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready <= 0) {
            return {};
        }
        const ssize_t got = ::read(fd, &c, 1);
        if (got <= 0) {
            return {};
        }
        if (c == '\n') {
            return line;
        }
        line.append(c);
    }
}

// Loops because send may take fewer bytes than offered; MSG_NOSIGNAL turns a closed peer into a
// failed send instead of a SIGPIPE that would end the test process.
bool sendAll(int fd, const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += n;
    }
    return true;
}

// rfind(prefix, 0) only matches at the start, so only a leading prefix is swapped and the rest of
// the address (its path) is kept; any other address is returned as it is.
std::string replacePrefix(const std::string& address, const QByteArray& from, const QString& to) {
    const std::string prefix = from.toStdString();
    if (address.rfind(prefix, 0) == 0) {
        return to.toStdString() + address.substr(prefix.size());
    }
    return address;
}

}  // namespace

// Returns the first match, so a repeated header gives only its first value; an absent one gives an
// empty array.
QByteArray TestServer::Response::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

TestServer::TestServer() : TestServer(Options{}) {}

TestServer::TestServer(Options options) {
    // Without a data folder no server starts, so port_ stays 0 and ok() is false.
    if (!dataDir_.isValid()) {
        std::fprintf(stderr, "TestServer: no temporary folder\n");
        return;
    }
    if (options.sampleData) {
        copyTree(QStringLiteral(LUMI_CONTENT_SERVER_SAMPLE_DATA), dataDir_.path());
    }

    // The child's stdout goes into this pipe so the parent can read the server's startup line.
    int out[2];
    if (::pipe(out) != 0) {
        return;
    }
    const QByteArray exe = LUMI_CONTENT_SERVER_EXE;
    const QByteArray data = QFile::encodeName(dataDir_.path());
    char* argv[] = {const_cast<char*>(exe.constData()),
                    const_cast<char*>("--port"),
                    const_cast<char*>("0"),
                    const_cast<char*>("--data"),
                    const_cast<char*>(data.constData()),
                    nullptr};
    // Taken before fork so the child can tell whether its parent already exited before prctl took
    // effect; in that case no death signal would ever come, so it exits at once.
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls until exec. The server goes when the test process goes,
        // even when a test crashes before the destructor runs.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) {
            ::_exit(127);
        }
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execv(exe.constData(), argv);
        ::_exit(127);
    }
    ::close(out[1]);
    stdoutFd_ = out[0];
    // On a failed fork the read end is still kept in stdoutFd_, so the destructor's stop() closes
    // it.
    if (pid_ < 0) {
        std::fprintf(stderr, "TestServer: cannot start %s: %s\n", exe.constData(),
                     std::strerror(errno));
        pid_ = -1;
        return;
    }

    const QByteArray line = readLine(stdoutFd_, kStartTimeoutMs);
    const qsizetype colon = line.lastIndexOf(':');
    bool parsed = false;
    const uint port = colon < 0 ? 0 : line.mid(colon + 1).toUInt(&parsed);
    if (!line.startsWith("listening on 127.0.0.1:") || !parsed || port == 0 || port > 65535) {
        std::fprintf(stderr, "TestServer: server did not start (\"%s\")\n", line.constData());
        stop();
        return;
    }
    port_ = quint16(port);
}

TestServer::~TestServer() {
    stop();
}

void TestServer::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        bool ended = false;
        // Gives the server 100 checks 50 ms apart, about 5 s, to exit after SIGTERM, then sends
        // SIGKILL and waits, so the child is always reaped.
        for (int i = 0; i < 100 && !ended; ++i) {
            ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
            if (!ended) {
                ::usleep(50 * 1000);
            }
        }
        if (!ended) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    if (stdoutFd_ >= 0) {
        ::close(stdoutFd_);
        stdoutFd_ = -1;
    }
    // After this, ok() is false and request() returns status 0 at once.
    port_ = 0;
}

QString TestServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

// The content and document bases always point here; the identity, token and OAuth addresses change
// only when they start with the build's local base, so other addresses stay as they are.
build_settings::Settings TestServer::settings() const {
    build_settings::Settings s = build_settings::current();
    const QString base = baseUrl();
    s.contentServerBase = base.toStdString();
    s.documentServerBase = base.toStdString();
    for (std::string* address : {&s.identityBase, &s.secureTokenBase, &s.oauthAuthorizationEndpoint,
                                 &s.oauthTokenEndpoint}) {
        *address = replacePrefix(*address, kBuildLocalBase, base);
    }
    return s;
}

build_settings::Settings TestServer::offlineSettings() const {
    build_settings::Settings s = settings();
    s.probeHostPrimary = kUnresolvableHost;
    s.probeHostSecondary = kUnresolvableHost;
    return s;
}

TestServer::Response TestServer::request(
    const QByteArray& method, const QByteArray& target, const QByteArray& body,
    const QList<QPair<QByteArray, QByteArray>>& headers) const {
    Response response;
    // A stopped or never-started server gives status 0 without opening a socket.
    if (port_ == 0) {
        return response;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        return response;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray raw;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        QByteArray text = method + " " + target +
                          " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port_) + "\r\n";
        for (const auto& [name, value] : headers) {
            text += name + ": " + value + "\r\n";
        }
        // Content-Length is always sent, 0 for an empty body, and Connection: close lets the loop
        // below read until the server closes.
        text += "Content-Length: " + QByteArray::number(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body;
        if (sendAll(fd, text)) {
            // The server closes every connection after its answer.
            char buffer[4096];
            while (true) {
                pollfd p{fd, POLLIN, 0};
                // A timeout throws away any partial answer, so the exchange ends with status 0.
                if (::poll(&p, 1, kExchangeTimeoutMs) <= 0) {
                    raw.clear();
                    break;
                }
                const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0) {
                    break;
                }
                raw.append(buffer, got);
            }
        }
    }
    ::close(fd);

    // Only the head before the first blank line is parsed. split('\n') leaves each '\r' behind,
    // and trimmed() removes it. From "HTTP/1.1 200 OK" the second word gives status 200. A line
    // with no colon, or a colon at its start, is skipped.
    const qsizetype end = raw.indexOf("\r\n\r\n");
    if (end < 0) {
        return response;
    }
    const QList<QByteArray> lines = raw.left(end).split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    response.status = statusLine.value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0) {
            response.headers.append(
                {lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
        }
    }
    response.body = raw.mid(end + 4);
    return response;
}

bool TestServer::setFault(const QString& path, const QJsonObject& fault) {
    QJsonObject body = fault;
    body.insert(QStringLiteral("path"), path);
    // The path is added to the fault object, so a "path" key already in fault is replaced.
    return request("POST", "/__control/fault", QJsonDocument(body).toJson()).status == 200;
}

bool TestServer::reset() {
    return request("POST", "/__control/reset").status == 200;
}

bool TestServer::setVersion(const QString& version) {
    const QJsonObject body{{QStringLiteral("version"), version}};
    return request("POST", "/__control/version", QJsonDocument(body).toJson()).status == 200;
}

QJsonArray TestServer::received(const QString& path) {
    // Percent-encoding keeps slashes, '?' and '&' in path from breaking the query; a failed
    // request or a body that is not an array gives an empty array.
    const QByteArray target = "/__control/received?path=" + QUrl::toPercentEncoding(path);
    return QJsonDocument::fromJson(request("GET", target).body).array();
}

}  // namespace lumi::test
