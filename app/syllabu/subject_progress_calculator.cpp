/*
 * Counts a subject's and a chapter's marked sections by asking BoxManager for each section's mark
 * in a given store, and derives shares from the counts. A chapter is complete when every section
 * is marked.
 */
#include "syllabu/subject_progress_calculator.h"

#include <vector>

#include "syllabu/box_manager.h"

namespace lumi::syllabus {
namespace {

struct ChapterCount {
    int marked = 0;
    bool complete = false;
};

// Awaits each section's answer before asking the next. With no sections, marked 0 equals size 0,
// so the chapter counts as complete.
QCoro::Task<ChapterCount> countChapter(std::vector<Section> sections, store::Store& store) {
    ChapterCount count;
    for (const Section& section : sections) {
        auto asking = BoxManager::isSectionSelected(section.code, store);
        if (co_await std::move(asking)) {
            ++count.marked;
        }
    }
    count.complete = count.marked == static_cast<int>(sections.size());
    co_return count;
}

}  // namespace

QCoro::Task<SubjectProgress> calculateSubjectProgress(Subject subject, store::Store& store) {
    SubjectProgress progress;
    progress.totalTopics = static_cast<int>(subject.topics.size());
    // Every chapter's count is started before any is awaited.
    std::vector<QCoro::Task<ChapterCount>> counting;
    counting.reserve(subject.topics.size());
    for (const Chapter& chapter : subject.topics) {
        progress.totalSubTopics += static_cast<int>(chapter.subTopics.size());
        counting.push_back(countChapter(chapter.subTopics, store));
    }
    for (auto& task : counting) {
        // The chapter counts are summed in chapter order as each one finishes.
        const ChapterCount count = co_await std::move(task);
        progress.completedSubTopics += count.marked;
        progress.completedTopics += count.complete ? 1 : 0;
    }
    co_return progress;
}

// Example: 3 of 12 sub-topics marked gives 0.25. The zero check avoids dividing by zero.
double subjectFraction(const SubjectProgress* progress) {
    if (!progress || progress->totalSubTopics == 0) {
        return 0.0;
    }
    return static_cast<double>(progress->completedSubTopics) / progress->totalSubTopics;
}

QCoro::Task<double> chapterFraction(std::vector<Section> sections, store::Store& store) {
    if (sections.empty()) {
        co_return 0.0;
    }
    // The size is taken before the sections are moved into countChapter.
    const auto total = static_cast<double>(sections.size());
    auto counting = countChapter(std::move(sections), store);
    const ChapterCount count = co_await std::move(counting);
    // Example: 2 of 5 sections marked gives 0.4.
    co_return count.marked / total;
}

}  // namespace lumi::syllabus
