#include "blank_font.h"

#include <QtEndian>

#include <map>
#include <utility>

namespace readability {
namespace {

// Big-endian fields, as every table of the format stores them.
struct Writer {
    QByteArray bytes;
    void u8(int v) { bytes.append(char(v & 0xFF)); }
    void u16(int v) {
        u8(v >> 8);
        u8(v);
    }
    void u32(quint32 v) {
        u16(int(v >> 16));
        u16(int(v & 0xFFFF));
    }
    void zeros(int count) { bytes.append(QByteArray(count, '\0')); }
};

// .notdef, then one glyph per character.
int glyphCount(const BlankFace& face) {
    return 1 + int(face.characters.size());
}

// The largest power of two not above n, and its exponent: the binary search hints of the
// font's directory and of its character map.
std::pair<int, int> searchRange(int n) {
    int power = 1;
    int log2 = 0;
    while (power * 2 <= n) {
        power *= 2;
        ++log2;
    }
    return {power, log2};
}

QByteArray head(const BlankFace& face) {
    Writer t;
    t.u32(0x00010000);  // version
    t.u32(0x00010000);  // revision
    t.u32(0);           // checksum adjustment, which no reader checks
    t.u32(0x5F0F3CF5);  // magic
    t.u16(0x000B);      // flags: baseline and left side bearing at 0, integer scaling
    t.u16(1000);        // units per em
    t.zeros(16);        // created, modified
    t.u16(0);           // bounding box
    t.u16(-face.descent);
    t.u16(1000);
    t.u16(face.ascent);
    t.u16((face.weight >= 600 ? 1 : 0) | (face.italic ? 2 : 0));  // mac style
    t.u16(8);                                                     // smallest readable size
    t.u16(2);                                                     // direction hint
    t.u16(0);                                                     // short offsets in loca
    t.u16(0);
    return t.bytes;
}

QByteArray hhea(const BlankFace& face) {
    Writer t;
    t.u32(0x00010000);
    t.u16(face.ascent);
    t.u16(-face.descent);
    t.u16(face.lineGap);
    t.u16(2000);  // widest advance
    t.zeros(6);   // side bearings, extent
    t.u16(1);     // caret upright
    t.zeros(4);
    t.zeros(8);  // reserved
    t.u16(0);    // metric data format
    t.u16(glyphCount(face));
    return t.bytes;
}

QByteArray maxp(const BlankFace& face) {
    Writer t;
    t.u32(0x00010000);
    t.u16(glyphCount(face));
    t.zeros(8);  // points and contours, plain and composite
    t.u16(2);    // zones
    t.zeros(16);
    return t.bytes;
}

QByteArray os2(const BlankFace& face) {
    Writer t;
    t.u16(4);
    t.u16(500);  // average width
    t.u16(face.weight);
    t.u16(5);  // normal width
    t.u16(0);  // embedding: installable
    for (int i = 0; i < 10; ++i) {
        t.u16(100);  // sub- and superscript sizes and offsets, strikeout
    }
    t.u16(0);     // family class
    t.zeros(10);  // panose
    t.u32(1);     // Basic Latin
    t.zeros(12);
    t.bytes.append("NONE");
    t.u16(face.italic ? 0x01 : face.weight >= 600 ? 0x20 : 0x40);
    t.u16(face.characters.empty() ? 0x20 : face.characters.front().first);
    t.u16(face.characters.empty() ? 0x20 : face.characters.back().first);
    t.u16(face.ascent);
    t.u16(-face.descent);
    t.u16(face.lineGap);
    t.u16(face.ascent);
    t.u16(face.descent);
    t.u32(1);  // Latin 1
    t.u32(0);
    t.u16(500);  // x height
    t.u16(700);  // cap height
    t.u16(0);
    t.u16(0x20);
    t.u16(0);
    return t.bytes;
}

QByteArray hmtx(const BlankFace& face) {
    Writer t;
    t.u16(500);  // .notdef
    t.u16(0);
    for (const auto& [character, advance] : face.characters) {
        t.u16(advance);
        t.u16(0);
    }
    return t.bytes;
}

// One segment per run of consecutive characters, mapped to consecutive glyphs.
QByteArray cmap(const BlankFace& face) {
    struct Run {
        int first, last, glyph;
    };
    std::vector<Run> runs;
    int glyph = 1;
    for (const auto& entry : face.characters) {
        const int c = entry.first;
        if (!runs.empty() && runs.back().last + 1 == c) {
            runs.back().last = c;
        } else {
            runs.push_back({c, c, glyph});
        }
        ++glyph;
    }
    runs.push_back({0xFFFF, 0xFFFF, 0});  // the closing segment the format asks for
    const int segments = int(runs.size());
    const auto [power, log2] = searchRange(segments);
    Writer sub;
    sub.u16(4);
    sub.u16(16 + segments * 8);
    sub.u16(0);
    sub.u16(segments * 2);
    sub.u16(power * 2);
    sub.u16(log2);
    sub.u16(segments * 2 - power * 2);
    for (const Run& run : runs) {
        sub.u16(run.last);
    }
    sub.u16(0);
    for (const Run& run : runs) {
        sub.u16(run.first);
    }
    for (const Run& run : runs) {
        sub.u16(run.glyph == 0 ? 1 : run.glyph - run.first);
    }
    for (int i = 0; i < segments; ++i) {
        sub.u16(0);
    }
    Writer t;
    t.u16(0);
    t.u16(1);
    t.u16(3);  // Windows, Unicode BMP
    t.u16(1);
    t.u32(12);
    t.bytes.append(sub.bytes);
    return t.bytes;
}

QByteArray name(const BlankFace& face) {
    const QString full = face.family + QLatin1Char(' ') + face.style;
    const std::pair<int, QString> names[] = {
        {1, face.family}, {2, face.style}, {4, full}, {6, QString(full).remove(QLatin1Char(' '))}};
    Writer strings;
    Writer t;
    t.u16(0);
    t.u16(int(std::size(names)));
    t.u16(6 + 12 * int(std::size(names)));
    for (const auto& [id, text] : names) {
        Writer utf16;
        for (const QChar c : text) {
            utf16.u16(c.unicode());
        }
        t.u16(3);
        t.u16(1);
        t.u16(0x409);
        t.u16(id);
        t.u16(int(utf16.bytes.size()));
        t.u16(int(strings.bytes.size()));
        strings.bytes.append(utf16.bytes);
    }
    t.bytes.append(strings.bytes);
    return t.bytes;
}

QByteArray post(const BlankFace& face) {
    Writer t;
    t.u32(0x00030000);                            // no glyph names
    t.u32(face.italic ? quint32(-12 << 16) : 0);  // italic angle
    t.u16(-100);
    t.u16(50);
    t.zeros(20);
    return t.bytes;
}

}  // namespace

QByteArray blankFontFile(const BlankFace& face) {
    // Every glyph is empty: loca's offsets are all 0.
    const std::map<QByteArray, QByteArray> tables = {
        {"OS/2", os2(face)},
        {"cmap", cmap(face)},
        {"glyf", QByteArray(4, '\0')},
        {"head", head(face)},
        {"hhea", hhea(face)},
        {"hmtx", hmtx(face)},
        {"loca", QByteArray((glyphCount(face) + 1) * 2, '\0')},
        {"maxp", maxp(face)},
        {"name", name(face)},
        {"post", post(face)},
    };
    const int count = int(tables.size());
    const auto [power, log2] = searchRange(count);
    Writer file;
    file.u32(0x00010000);
    file.u16(count);
    file.u16(power * 16);
    file.u16(log2);
    file.u16(count * 16 - power * 16);
    QByteArray body;
    const int start = 12 + count * 16;
    for (const auto& [tag, data] : tables) {
        QByteArray padded = data;
        while (padded.size() % 4 != 0) {
            padded.append('\0');
        }
        quint32 sum = 0;
        for (qsizetype i = 0; i < padded.size(); i += 4) {
            sum += qFromBigEndian<quint32>(padded.constData() + i);
        }
        file.bytes.append(tag);
        file.u32(sum);
        file.u32(quint32(start + body.size()));
        file.u32(quint32(data.size()));
        body.append(padded);
    }
    file.bytes.append(body);
    return file.bytes;
}

}  // namespace readability
