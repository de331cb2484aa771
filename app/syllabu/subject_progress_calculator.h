// Progress of a subject and of a chapter, counted from the stored marks.
#pragma once

#include <QCoro/QCoroTask>

#include "lumi/store/store.h"
#include "syllabu/syllabus_models.h"

namespace lumi::syllabus {

// The four counts of one subject. A chapter is done when all its sections are marked, which
// holds for a chapter without sections.
struct SubjectProgress {
    int totalTopics = 0;
    int completedTopics = 0;
    int totalSubTopics = 0;
    int completedSubTopics = 0;

    bool operator==(const SubjectProgress&) const = default;
};

// Counts the chapters concurrently, each asking its sections' marks one after another.
QCoro::Task<SubjectProgress> calculateSubjectProgress(
    Subject subject, store::Store& store = store::Store::instance());

// completedSubTopics / totalSubTopics; 0.0 without counts or without sections.
double subjectFraction(const SubjectProgress* progress);

// The share of a chapter's sections that are marked; 0.0 for a chapter without sections.
QCoro::Task<double> chapterFraction(std::vector<Section> sections,
                                    store::Store& store = store::Store::instance());

}  // namespace lumi::syllabus
