// A TrueType face whose glyphs are all empty but advance as far as another face's: text set in
// it lays out as before and draws nothing, so a picture taken with it shows what is behind the
// text.
#pragma once

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

namespace readability {

struct BlankFace {
    QString family;
    QString style;  // "Regular", "Bold", "Italic"
    int weight = 400;
    bool italic = false;
    // In units of 1000 to the em.
    int ascent = 800;
    int descent = 200;
    int lineGap = 0;
    // The characters the face has, in rising order, each with its advance. Others are left to
    // the fonts that stand in for missing characters, as with the real face.
    std::vector<std::pair<char16_t, int>> characters;
};

// The font file of the face: the tables a TrueType reader needs and nothing more.
QByteArray blankFontFile(const BlankFace& face);

}  // namespace readability
