// Turning a response body into text by the charset of its content type.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace lumi::net {

enum class Charset { Utf8, Latin1, Ascii, Utf8ElseLatin1 };

// The decoder that a "Content-Type" value chooses: "utf-8", "iso-8859-1" and its registered
// aliases, "us-ascii" and its aliases, names compared without regard to case. No header, no
// charset parameter or an unknown charset give Latin-1 — except JSON without a charset, which is
// UTF-8 by its own standard (RFC 8259) and falls back to Latin-1 only when not valid UTF-8.
Charset charsetOf(const QByteArray& contentType);

// Decodes strictly: malformed UTF-8 or a byte above 127 in ASCII gives nullopt.
std::optional<QString> decodeBody(const QByteArray& body, const QByteArray& contentType);

}  // namespace lumi::net
