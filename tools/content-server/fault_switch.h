// Misbehaviour that a test switches on for one path of the local content server.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <map>
#include <optional>

struct Fault {
    int status = 0;                         // answer this status instead of the real one (0: no)
    int delayMs = 0;                        // wait this long before answering
    bool cut = false;                       // close the connection without a reply
    bool badJson = false;                   // send a body that is not JSON
    bool noCharset = false;                 // drop the charset parameter of the content type
    std::optional<QByteArray> contentType;  // send this content type instead ("" sends none)
    std::optional<QByteArray> body;         // send these bytes instead of the real body
    int redirects = 0;                      // answer with this many redirects, then the answer
    QString redirectTo;  // origin that the last redirect points at (default: this server)
    // How the body is delimited: by "Content-Length" (default), in chunks, or by closing.
    enum class Framing { Length, Chunked, Close } framing = Framing::Length;
    int trickleBytesPerSecond = 0;  // send the whole answer, head and all, no faster (0: no)

    static constexpr int kMaxTrickleBytesPerSecond = 1 << 20;

    // A fault that makes the answer by itself: the route is not run, so nothing it would store
    // is stored. The other faults reshape or hold back the route's own answer.
    bool answersAlone() const { return status != 0 || cut || badJson || body.has_value(); }

    // Reads the JSON form used by POST /__control/fault; nullopt and a message when malformed.
    static std::optional<Fault> fromJson(const QJsonObject& object, QString* error);
};

class FaultSwitch {
  public:
    void set(const QString& path, const Fault& fault) { faults_[path] = fault; }
    void clear() { faults_.clear(); }
    const Fault* find(const QString& path) const;

  private:
    std::map<QString, Fault> faults_;
};
