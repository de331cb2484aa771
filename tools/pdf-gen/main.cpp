// pdf-gen --catalogue assets/data.json --fonts assets/fonts --out DIR
// Writes one PDF for every file name of the catalogue into DIR, for the local document server.
// The documents are samples made here: every one opens with the same sample title page, then
// text pages; the answer sheets carry scanned-looking page images; the interview compilation has
// 300 pages; the complete scan of answer booklets is kept above 50 MB. Everything is drawn from a
// fixed seed, so two runs give the same pages.
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRandomGenerator>

#include <cstdio>
#include <map>

namespace {

// Builds sample PDFs from a JSON catalogue. main registers the font files, reads the catalogue
// into a map keyed by file name, and calls writeDocument once per entry. writeDocument seeds a
// random stream from the file name and draws a title page with drawTitlePage. It fills the
// remaining pages with drawTextPage or with images from scannedPage. The font family found in main
// sits in the shared family variable, so it must be set before any page is drawn. One file name
// keeps adding pages until the file passes a size threshold; every other document has a fixed page
// count.
constexpr int kDpi = 72;  // one unit of the painter is one point
// 50 MiB (52,428,800 bytes) plus 4,096 gives 52,432,896; the scan loop in writeDocument keeps
// adding pages until the file reaches this size.
constexpr qint64 kLargeScanBytes = qint64(50) * 1024 * 1024 + 4096;
// These two names are compared exactly in writeDocument to pick the 300-page layout and the
// size-driven layout.
const QString kCompilation = QStringLiteral("interview-transcripts-2017-2023-compilation.pdf");
const QString kLargeScan = QStringLiteral("answer-sheet-sample-candidate-i-2023-complete-scan.pdf");

// Catalogue fields kept for one file name; group holds the entry's "Name" value and is only
// printed on the title page.
struct Document {
    QString title;  // the first title the catalogue gives the file
    QString group;
};

// Set once by main from the first font file that loads; font() reads it for every piece of text.
QString family;

// All text in the file is drawn with fonts from here, so only size and weight vary between calls.
QFont font(double points, bool bold = false) {
    QFont f(family);
    // Without shaping the font's ligatures stay out, so "fi" and "fl" read back as their letters
    // when the text is searched or copied.
    f.setStyleStrategy(QFont::PreferNoShaping);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// pages is 0 when the count is not known before the pages are drawn.
void drawTitlePage(QPainter& p, const QRectF& page, const Document& doc, const QString& fileName,
                   int pages) {
    // Slate band over the top 120 points; the white header text is drawn over it next.
    p.fillRect(QRectF(page.left(), page.top(), page.width(), 120), QColor(0x45, 0x5A, 0x64));
    p.setPen(Qt::white);
    p.setFont(font(11, true));
    p.drawText(QRectF(page.left() + 40, page.top() + 30, page.width() - 80, 30),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Lumiprep sample document"));
    p.setPen(QColor(0x0A, 0x0A, 0x0A));
    p.setFont(font(24, true));
    // The title box starts at 170, below the band, and the about text starts at 360, below the
    // title box.
    const QRectF titleBox(page.left() + 40, page.top() + 170, page.width() - 80, 160);
    p.drawText(titleBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, doc.title);
    p.setFont(font(12));
    // With pages 0 the last line states the size rule instead of a count; a five-page document
    // reads "Pages: 5", which counts this title page.
    const QString about =
        QStringLiteral(
            "This file stands in for \"%1\" on the local document server. It is made by the "
            "program's own generator so that downloading, opening, zooming and turning pages can "
            "be tried without the real file.\n\nCatalogue group: %2\nFile name: %3\nPages: %4")
            .arg(doc.title, doc.group, fileName,
                 pages > 0 ? QString::number(pages)
                           : QStringLiteral("as many scans as keep the file above 50 MB"));
    p.drawText(QRectF(page.left() + 40, page.top() + 360, page.width() - 80, 300),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, about);
}

// Draws one filler page with a running title, a "Page n of pages" footer, a heading, a note and
// grey bars; the bars consume values from random, so the order in which pages are drawn shapes
// every later page.
void drawTextPage(QPainter& p, const QRectF& page, const Document& doc, int number, int pages,
                  QRandomGenerator& random) {
    p.setPen(QColor(0x45, 0x5A, 0x64));
    p.setFont(font(10));
    p.drawText(QRectF(page.left() + 40, page.top() + 24, page.width() - 80, 20),
               Qt::AlignLeft | Qt::AlignVCenter, doc.title);
    p.drawText(QRectF(page.left() + 40, page.bottom() - 40, page.width() - 80, 20), Qt::AlignCenter,
               QStringLiteral("Page %1 of %2").arg(number).arg(pages));
    p.setPen(QColor(0x0A, 0x0A, 0x0A));
    p.setFont(font(18, true));
    p.drawText(QRectF(page.left() + 40, page.top() + 70, page.width() - 80, 40),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Page %1").arg(number));
    p.setFont(font(12));
    p.drawText(QRectF(page.left() + 40, page.top() + 120, page.width() - 80, 80),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               QStringLiteral("Sample page %1 of \"%2\". The lines below mark where the text of "
                              "the real document would be.")
                   .arg(number)
                   .arg(doc.title));
    // Grey bars of varied length in place of lines of text.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xB0, 0xBE, 0xC5));
    double y = page.top() + 220;
    // Bars stop 80 points above the bottom, clear of the footer at bottom - 40; on A4 the 542
    // points from 220 hold at most 32 bars at the 17-point pitch.
    while (y < page.bottom() - 80) {
        // Widths run from 55% to 100% of the text width; on A4's 595-point width that is about 283
        // to 515 points.
        const double width = (page.width() - 80) * (0.55 + 0.45 * random.generateDouble());
        p.drawRoundedRect(QRectF(page.left() + 40, y, width, 7), 3, 3);
        // One step in six leaves a 30-point gap that reads as a paragraph break.
        y += random.bounded(6) == 0 ? 30 : 17;
    }
}

// A page as a scanner sees it: paper grain (noise, which keeps the image large) and ruled lines
// with pen strokes across them.
QImage scannedPage(QSize size, QRandomGenerator& random, bool grain) {
    // Every pixel is written directly; with grain each pixel takes one random draw, 2,174,960 for
    // a 1240 x 1754 page.
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // Grain shades run from 225 to 255; without grain the paper is a flat 250.
            const int shade = grain ? 225 + int(random.bounded(31)) : 250;
            // Blue sits 8 lower for a slight yellow cast; with shades of 225 and up the max never
            // changes the value.
            line[x] = qRgb(shade, shade, std::max(0, shade - 8));
        }
    }
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Rule height is 1/32 of the image, about 54.8 pixels at 1754 tall; ruling starts three rules
    // down, so the top stays blank.
    const double rule = size.height() / 32.0;
    // Pen widths scale with image width so both scan sizes look alike: 1240 / 800 gives 1.55,
    // while 620 / 800 falls below 1 and is held at 1.
    p.setPen(QPen(QColor(150, 170, 210), std::max(1.0, size.width() / 800.0)));
    for (double y = rule * 3; y < size.height() - rule; y += rule) {
        p.drawLine(QPointF(size.width() * 0.08, y), QPointF(size.width() * 0.95, y));
    }
    p.setPen(QPen(QColor(20, 30, 90), std::max(1.5, size.width() / 500.0)));
    // Writing stops one rule before the ruling does, so the lowest ruled line can stay blank.
    for (double y = rule * 3; y < size.height() - rule * 2; y += rule) {
        double x = size.width() * 0.1;
        const double end = size.width() * (0.6 + 0.33 * random.generateDouble());
        QPainterPath stroke(QPointF(x, y - rule * 0.2));
        while (x < end) {
            const double step = size.width() * (0.01 + 0.02 * random.generateDouble());
            // Each step is a quadratic bump that rises 0.2 to 0.7 of a rule above the line and
            // comes back to 0.2, which reads as joined letters.
            stroke.quadTo(QPointF(x + step / 2, y - rule * (0.2 + 0.5 * random.generateDouble())),
                          QPointF(x + step, y - rule * 0.2));
            x += step;
            // About one step in nine adds a gap of 2% of the width and starts a new subpath, which
            // splits the line into words.
            if (random.bounded(9) == 0) {
                x += size.width() * 0.02;
                stroke.moveTo(QPointF(x, y - rule * 0.2));
            }
        }
        p.drawPath(stroke);
    }
    return image;
}

// Returns false only when the output file cannot be opened; every later path returns true.
bool writeDocument(const QString& path, const QString& fileName, const Document& doc) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "pdf-gen: cannot write %s\n", qPrintable(path));
        return false;
    }
    // The stream depends only on the file name, so a document's pages do not depend on its place
    // in the catalogue.
    QRandomGenerator random(qHash(fileName));
    const bool compilation = fileName == kCompilation;
    const bool largeScan = fileName == kLargeScan;
    const bool scan = fileName.startsWith(QLatin1String("answer-sheet-"));
    // The counts include the title page.
    const int pages = compilation ? 300 : scan ? 3 : 5;

    QPdfWriter writer(&file);
    // At 72 dpi one device unit is one point, so the page rectangle below is A4 in points and all
    // drawing offsets are points.
    writer.setResolution(kDpi);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setTitle(doc.title);
    writer.setCreator(QStringLiteral("Lumiprep pdf-gen"));
    // Declared after writer and file, so it is destroyed first: its destructor ends painting and
    // finishes the PDF before the writer and file go away, on both returns.
    QPainter p(&writer);
    const QRectF page(QPointF(0, 0), writer.pageLayout().fullRectPoints().size());
    drawTitlePage(p, page, doc, fileName, largeScan ? 0 : pages);
    if (largeScan) {
        // Scans at 150 dpi with grain until the file passes 50 MB.
        const QSize scanSize(1240, 1754);
        // do-while writes at least one scan; the file size is read after each page is added.
        do {
            writer.newPage();
            p.drawImage(page, scannedPage(scanSize, random, true));
        } while (file.size() < kLargeScanBytes);
        return true;
    }
    // The title page is page 1, so numbering starts at 2 and the footer total matches the count on
    // the title page.
    for (int n = 2; n <= pages; ++n) {
        writer.newPage();
        if (scan) {
            p.drawImage(page, scannedPage(QSize(620, 877), random, false));
        } else {
            drawTextPage(p, page, doc, n, pages, random);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption catalogueOption(QStringLiteral("catalogue"),
                                             QStringLiteral("The catalogue (data.json)."),
                                             QStringLiteral("FILE"));
    const QCommandLineOption fontsOption(QStringLiteral("fonts"),
                                         QStringLiteral("Folder with the DM Sans files."),
                                         QStringLiteral("DIR"));
    const QCommandLineOption outOption(QStringLiteral("out"), QStringLiteral("Output folder."),
                                       QStringLiteral("DIR"));
    parser.addOptions({catalogueOption, fontsOption, outOption});
    parser.process(app);

    // Both weights are registered so bold text has its own file; a load that fails returns a
    // negative id and is skipped, and the first family found is kept.
    for (const char* name : {"dm-sans-latin-400-normal.woff", "dm-sans-latin-700-normal.woff"}) {
        const int id = QFontDatabase::addApplicationFont(
            QDir(parser.value(fontsOption)).filePath(QLatin1String(name)));
        if (id >= 0 && family.isEmpty()) {
            family = QFontDatabase::applicationFontFamilies(id).value(0);
        }
    }
    if (family.isEmpty()) {
        std::fprintf(stderr, "pdf-gen: the DM Sans files are missing under --fonts\n");
        return 1;
    }

    QFile catalogue(parser.value(catalogueOption));
    if (!catalogue.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "pdf-gen: cannot read the catalogue\n");
        return 1;
    }
    // A catalogue that is not a JSON array reads as an empty array, and the run then writes no
    // documents.
    const QJsonArray entries = QJsonDocument::fromJson(catalogue.readAll()).array();
    std::map<QString, Document> documents;
    for (const QJsonValue& value : entries) {
        const QJsonObject entry = value.toObject();
        const QString save = entry.value(QStringLiteral("Save")).toString();
        // Only bare file names pass, so every output path stays inside the output folder.
        if (save.isEmpty() || save.contains(QLatin1Char('/')) || save.contains(QLatin1Char('\\')) ||
            save.contains(QLatin1String(".."))) {
            continue;  // the application refuses these too
        }
        // emplace leaves an existing key alone, so a name listed twice keeps its first title and
        // group.
        documents.emplace(save, Document{entry.value(QStringLiteral("PDF")).toString(),
                                         entry.value(QStringLiteral("Name")).toString()});
    }
    const QDir out(parser.value(outOption));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "pdf-gen: cannot make the output folder\n");
        return 1;
    }
    // The map is ordered by file name, so files are written in that order; the first failure stops
    // the run and leaves earlier files in place.
    for (const auto& [name, doc] : documents) {
        if (!writeDocument(out.filePath(name), name, doc)) {
            return 1;
        }
    }
    std::printf("pdf-gen: %zu documents in %s\n", documents.size(), qPrintable(out.path()));
    return 0;
}
