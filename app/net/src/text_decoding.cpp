/*
 * Turns an HTTP body into text by the charset parameter of its Content-Type. charsetOf parses the
 * header into a Charset choice, and decodeBody decodes the bytes by that choice. decodeBody
 * returns none when the bytes break a declared UTF-8 or ASCII encoding. UTF-8 goes through a
 * strict decoder and ASCII is checked byte by byte. Latin-1 is the fallback that cannot fail,
 * since every byte maps to one character.
 */
#include "net/text_decoding.h"

#include <QList>
#include <QStringDecoder>
#include <array>

namespace lumi::net {
namespace {

// Registered names and aliases (IANA character-sets registry).
constexpr std::array kLatin1Names = {"iso-8859-1", "iso_8859-1:1987", "iso-ir-100",
                                     "iso_8859-1", "latin1",          "l1",
                                     "ibm819",     "cp819",           "csisolatin1"};
constexpr std::array kAsciiNames = {
    "us-ascii",  "iso-ir-6", "ansi_x3.4-1968", "ansi_x3.4-1986", "iso_646.irv:1991",
    "iso646-us", "us",       "ibm367",         "cp367",          "csascii"};

// Exact, case-sensitive comparison, so callers pass a lower-cased name; both tables are all lower
// case.
template <typename Names>
bool isOneOf(const QByteArray& name, const Names& names) {
    for (const char* candidate : names) {
        if (name == candidate) {
            return true;
        }
    }
    return false;
}

std::optional<QString> decodeUtf8(const QByteArray& body) {
    // Stateless: a sequence cut off at the end is an error too. A leading byte-order mark stays
    // in the text: the bytes are taken as they are.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder.decode(body);
    // Any invalid or truncated sequence sets the error flag, and the partly decoded text is
    // dropped rather than returned with replacement characters.
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

Charset charsetOf(const QByteArray& contentType) {
    // Example: `application/JSON; Charset="UTF-8"` gives media type application/json and charset
    // utf-8 after trimming, unquoting and lower-casing.
    const QList<QByteArray> parts = contentType.split(';');
    const QByteArray mediaType = parts.value(0).trimmed().toLower();
    QByteArray charset;
    // The first charset parameter with a non-empty value wins, because the loop stops once charset
    // is set.
    for (qsizetype i = 1; i < parts.size() && charset.isEmpty(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset") {
            continue;
        }
        charset = parameter.mid(equals + 1).trimmed();
        // Only a value both opened and closed by a quote is unquoted; a lone quote of size 1 is
        // kept as it is.
        if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"')) {
            charset = charset.mid(1, charset.size() - 2);
        }
        charset = charset.toLower();
    }

    if (charset.isEmpty()) {
        // With no charset, JSON types (application/json or any +json type such as
        // application/problem+json) get a UTF-8 attempt with a Latin-1 fallback, and everything
        // else is Latin-1.
        const bool isJson = mediaType == "application/json" || mediaType.endsWith("+json");
        return isJson ? Charset::Utf8ElseLatin1 : Charset::Latin1;
    }
    if (charset == "utf-8") {
        return Charset::Utf8;
    }
    if (isOneOf(charset, kAsciiNames)) {
        return Charset::Ascii;
    }
    if (isOneOf(charset, kLatin1Names)) {
        return Charset::Latin1;
    }
    // A charset this client does not know.
    return Charset::Latin1;
}

std::optional<QString> decodeBody(const QByteArray& body, const QByteArray& contentType) {
    switch (charsetOf(contentType)) {
        case Charset::Utf8:
            return decodeUtf8(body);
        case Charset::Utf8ElseLatin1:
            // Falls back only when UTF-8 decoding fails, so a valid UTF-8 body is never reread as
            // Latin-1.
            if (auto text = decodeUtf8(body)) {
                return text;
            }
            return QString::fromLatin1(body);
        case Charset::Ascii:
            // Any byte above 127, such as 0xE9, makes the whole body none; bytes up to 127 are the
            // same in Latin-1, so fromLatin1 decodes them.
            for (const char byte : body) {
                if (static_cast<unsigned char>(byte) > 127) {
                    return std::nullopt;
                }
            }
            return QString::fromLatin1(body);
        case Charset::Latin1:
            break;
    }
    return QString::fromLatin1(body);
}

}  // namespace lumi::net
