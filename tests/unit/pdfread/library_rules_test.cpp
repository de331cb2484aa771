// The small rules of the PDF library that screens draw from: the speed and percentage texts,
// the viewer's wide-window rule and page layout, the delete dialog's counts, the past-paper
// icons and the addresses of a catalogue file.
#include <gtest/gtest.h>

#include <cmath>

#include <QDir>

#include "build_settings.h"
#include "pastpaper.h"
#include "pdfread/download_client.h"
#include "pdfread/download_manager.h"
#include "pdfread/file_marks.h"
#include "pdfread/multi_download_dialog.h"
#include "pdfread/pdf_document_view.h"
#include "pdfread/pdf_viewer.h"

namespace {

// Speed is bytes per second divided by 1024, e.g. 1536 bytes in 1000 ms gives 1.50 KB/s;
// 512*1024+512 bytes in 500 ms is 1025 KB/s, above 1024, so it becomes 1025/1024 = 1.00 MB/s.
TEST(LibraryTexts, SpeedIsPerSecondInKilobytesAndMegabytesAboveOneThousandTwentyFour) {
    const struct {
        qint64 bytes;
        qint64 ms;
        const char* text;
    } cases[] = {
        {0, 500, "0.00 KB/s"},
        {512 * 1024, 500, "1024.00 KB/s"},  // exactly 1024 stays in KB/s
        {512 * 1024 + 512, 500, "1.00 MB/s"},
        {3 * 1024 * 1024, 1000, "3.00 MB/s"},
        {1536, 1000, "1.50 KB/s"},
        {1000, 0, "0.00 KB/s"},  // no interval: never a division by zero
        {1000, -3, "0.00 KB/s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lumi::speedText(c.bytes, c.ms), QString::fromLatin1(c.text))
            << c.bytes << " bytes in " << c.ms << " ms";
    }
}

TEST(LibraryTexts, PercentagesOfTheTwoDialogs) {
    // 0.456 rounds to 46 and 0.1234 gives 12.34, which is shown as 12.3; 1.0 gives 100 in both
    // forms.
    EXPECT_EQ(lumi::wholePercentText(0.456), QStringLiteral("46%"));
    EXPECT_EQ(lumi::wholePercentText(0.0), QStringLiteral("0%"));
    EXPECT_EQ(lumi::wholePercentText(1.0), QStringLiteral("100%"));
    EXPECT_EQ(lumi::oneDecimalPercentText(1.0), QStringLiteral("100.0%"));
    EXPECT_EQ(lumi::oneDecimalPercentText(0.0), QStringLiteral("0.0%"));
    EXPECT_EQ(lumi::oneDecimalPercentText(0.1234), QStringLiteral("12.3%"));
}

TEST(ViewerRules, SixHundredIsWideAndZoomsByATenth) {
    // The threshold is inclusive: 600 counts as wide and zooms in steps of 0.1, while 599 counts
    // as narrow and zooms in steps of 0.05.
    EXPECT_TRUE(lumi::isWideWindow(600));
    EXPECT_FALSE(lumi::isWideWindow(599));
    EXPECT_DOUBLE_EQ(lumi::zoomStepFor(600), 0.1);
    EXPECT_DOUBLE_EQ(lumi::zoomStepFor(599), 0.05);
}

TEST(ViewerRules, PagesStackBelowEachOtherScaledToTheWidthAndZoom) {
    const QList<QSizeF> sizes{{600, 800}, {600, 800}, {300, 400}};
    // A view 616 wide minus an 8 px margin on each side leaves 600, and since the widest page is
    // 600 pt wide the scale is exactly 1.
    const lumi::PageLayout layout(sizes, 616, 1.0);  // 600 px for the widest page
    EXPECT_EQ(layout.pageRect(0), QRectF(8, 8, 600, 800));
    // Page 1's top is 8 + 800 + 8 = 816; page 2's top is 816 + 800 + 8 = 1624, and its 300 px
    // width is centred at (616 - 300) / 2 = 158.
    EXPECT_EQ(layout.pageRect(1), QRectF(8, 816, 600, 800));
    EXPECT_EQ(layout.pageRect(2), QRectF(158, 1624, 300, 400));  // centred
    EXPECT_DOUBLE_EQ(layout.contentHeight(), 8 + 800 + 8 + 800 + 8 + 400 + 8);
    EXPECT_EQ(layout.pagesBetween(0, 100), std::make_pair(0, 0));
    // Page 0 ends at 808 and page 1 starts at 816, so a range that starts at 810, inside that gap,
    // begins at page 1.
    EXPECT_EQ(layout.pagesBetween(810, 820), std::make_pair(1, 1));  // the gap goes with the next
    EXPECT_EQ(layout.pagesBetween(700, 1700), std::make_pair(0, 2));
    // The gap from 1616 to 1623 above page 2 still counts as page 1, and 1624 is page 2's top.
    EXPECT_EQ(layout.pageAt(1623), 1);
    EXPECT_EQ(layout.pageAt(1624), 2);

    const lumi::PageLayout zoomed(sizes, 616, 2.0);
    // Zoom 2 doubles each page to 1200 x 1600, so the content is 1200 + 2 * 8 = 1216 wide, wider
    // than the 616 px view.
    EXPECT_EQ(zoomed.pageRect(0).size(), QSizeF(1200, 1600));
    EXPECT_DOUBLE_EQ(zoomed.contentWidth(), 1216);
    const lumi::PageLayout half(sizes, 616, 0.5);
    // At zoom 0.5 the widest page is 300 px and is centred at (616 - 300) / 2 = 158.
    EXPECT_EQ(half.pageRect(0), QRectF(158, 8, 300, 400));
}

// At zoom 1 the pages fill the width exactly; a rounding error of the scale must not make the
// content a pixel wider than the view (that shows a horizontal scroll bar for nothing).
TEST(ViewerRules, AtZoomOneTheContentIsNeverWiderThanTheView) {
    const double pageWidths[] = {595.276, 595.0, 612.0, 841.89};  // A4, US letter, A3 in points
    for (const double pageWidth : pageWidths) {
        // Every whole viewport from 200 to 1400 px is tried; ceil catches any fraction of a pixel
        // over, and break reports only the first failure for each page width.
        for (int viewport = 200; viewport <= 1400; ++viewport) {
            const lumi::PageLayout layout({{pageWidth, 842}}, viewport, 1.0);
            if (std::ceil(layout.contentWidth()) > viewport) {
                ADD_FAILURE() << "a page " << pageWidth << " pt wide in a view of " << viewport
                              << " px is laid out " << layout.contentWidth() << " px wide";
                break;
            }
        }
    }
}

TEST(DeleteDialogRules, CountsAndSelectAllFollowTheMarks) {
    lumi::FileMarks marks;
    lumi::DeleteDialogView none = lumi::deleteDialogViewFor(marks);
    EXPECT_EQ(none.selected, 0);
    EXPECT_EQ(none.downloaded, 0);
    EXPECT_TRUE(none.selectAll);  // zero of zero
    EXPECT_FALSE(none.canDelete);
    EXPECT_TRUE(none.rows.isEmpty());

    // c.pdf is recorded but not downloaded, so it is not counted and gets no row.
    marks.setDownloaded("b.pdf", true);
    marks.setDownloaded("a.pdf", true);
    marks.setDownloaded("c.pdf", false);
    marks.titles["b.pdf"] = "Book B";
    // One of two downloaded files is selected, so selectAll is false but deleting is possible.
    marks.selected["a.pdf"] = true;
    const lumi::DeleteDialogView some = lumi::deleteDialogViewFor(marks);
    EXPECT_EQ(some.selected, 1);
    EXPECT_EQ(some.downloaded, 2);
    EXPECT_FALSE(some.selectAll);
    EXPECT_TRUE(some.canDelete);
    ASSERT_EQ(some.rows.size(), 2);
    // In the order the marks were first recorded; the file name where no title is known.
    EXPECT_EQ(some.rows[0].label, QStringLiteral("Book B"));
    EXPECT_EQ(some.rows[1].label, QStringLiteral("a.pdf"));
    EXPECT_TRUE(some.rows[1].checked);

    // With both downloaded files selected the count is two of two, so selectAll turns true.
    marks.selected["b.pdf"] = true;
    EXPECT_TRUE(lumi::deleteDialogViewFor(marks).selectAll);
}

TEST(PastPaperRules, IconsByExactNameThenByCompulsoryThenABook) {
    const struct {
        const char* name;
        const char* icon;
    } cases[] = {
        {"Hindi", "translate"},
        {"Hindi Compulsory", "translate"},
        {"Punjabi Compulsory", "translate"},
        {"Sindhi Compulsory", "translate"},
        {"Manipuri", "translate"},
        {"Santhali", "translate"},
        {"Animal Husbandary & Veterinary Science", "pets"},
        {"Zoology", "pets"},
        {"Public Administration", "account_balance"},
        {"Psychology", "psychology"},
        {"Political Science & International Relations", "policy"},
        {"Statistics", "bar_chart"},
        {"Something Else", "book"},
    };
    // Names outside the icon table fall back to "book".
    for (const auto& c : cases) {
        EXPECT_EQ(lumi::pastPaperSubjectIcon(QString::fromUtf8(c.name)), QString::fromUtf8(c.icon))
            << c.name;
    }
    EXPECT_EQ(lumi::pastPaperIcon(QStringLiteral("Prelims")), QStringLiteral("quiz"));
    // An unknown paper kind falls back to "school".
    EXPECT_EQ(lumi::pastPaperIcon(QStringLiteral("Unknown")), QStringLiteral("school"));
}

TEST(DownloadAddresses, TheFileNameGoesInAsItStands) {
    build_settings::Settings settings = build_settings::current();
    settings.documentServerBase = "https://documents.example";
    // The override replaces the settings used by the download code, so the address comes out as
    // the overridden base followed by /New/UPSC ENG/ and the file name.
    build_settings::overrideForTesting(settings);
    EXPECT_EQ(lumi::DownloadManager::downloadAddress(QStringLiteral("a b.pdf")).toString(),
              QStringLiteral("https://documents.example/New/UPSC ENG/a b.pdf"));
    // The default toString keeps spaces as they are; FullyEncoded shows them as %20 in both the
    // folder and the file name.
    EXPECT_EQ(lumi::DownloadManager::downloadAddress(QStringLiteral("a b.pdf"))
                  .toString(QUrl::FullyEncoded),
              QStringLiteral("https://documents.example/New/UPSC%20ENG/a%20b.pdf"));
}

TEST(DownloadAddresses, OnlyHttpsAndLoopbackHttpAreAllowed) {
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://documents.example/x.pdf", true}, {"http://127.0.0.1:8765/x.pdf", true},
        {"http://localhost/x.pdf", true},          {"http://[::1]:99/x.pdf", true},
        {"http://documents.example/x.pdf", false}, {"http://10.0.0.1/x.pdf", false},
        {"ftp://127.0.0.1/x.pdf", false},          {"file:///etc/passwd", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lumi::isAllowedDownloadAddress(QUrl(QString::fromLatin1(c.url))), c.allowed)
            << c.url;
    }
}

}  // namespace
