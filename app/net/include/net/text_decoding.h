// Turning a response body into text by the charset of its content type.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace lumi::net {

enum class Charset { Utf8, Latin1, Ascii, Utf8ElseLatin1 };

// The decoder a "Content-Type" value asks for (charset names and aliases in any case). Anything
// unnamed or unknown is Latin-1, except JSON with no charset: RFC 8259 makes it UTF-8, with
// Latin-1 only for bytes that are not valid UTF-8.
Charset charsetOf(const QByteArray& contentType);

// Decodes strictly: malformed UTF-8 or a byte above 127 in ASCII gives nullopt.
std::optional<QString> decodeBody(const QByteArray& body, const QByteArray& contentType);

}  // namespace lumi::net
