/*
 * Holds the fixed topic lists of the four General Studies papers as function-local statics. Each
 * list is built once, on its first call, and is returned by reference, so a caller may keep the
 * reference for the life of the program. allTopics joins the four lists in paper order. gsPapers
 * pairs each paper's title and icon name with a pointer to that paper's list function, so a
 * paper's names are built only when someone calls the pointer.
 */
#include "mains/topics.h"

namespace lumi::mains {

const QStringList& paper1Topics() {
    // Twelve names. Callers receive them in this order. An entry with commas, such as the
    // "Communalism, ..." line, is still one topic, not several.
    static const QStringList topics = {
        QStringLiteral("Indian Heritage and Culture"),
        QStringLiteral("Modern History"),
        QStringLiteral("World History"),
        QStringLiteral("Post-Independence India"),
        QStringLiteral("Indian Society - Population and Poverty"),
        QStringLiteral("Globalization and Its Impact"),
        QStringLiteral("Communalism, Regionalism, Secularism, Urbanisation"),
        QStringLiteral("Social Empowerment, Role of Women and Women's Organisations"),
        QStringLiteral("Physical Geography"),
        QStringLiteral("Geophysical Phenomenon"),
        QStringLiteral("Economic Geography India and World"),
        QStringLiteral("Human Geography"),
    };
    return topics;
}

const QStringList& paper2Topics() {
    // Twelve names. "International Relations" is a prefix of the next name, so a match on part of
    // a name would catch both.
    static const QStringList topics = {
        QStringLiteral("Constitution up to Basic Structure"),
        QStringLiteral("Federalism"),
        QStringLiteral("Pressure Groups"),
        QStringLiteral("Judiciary"),
        QStringLiteral("Parliament, Legislatures, Executive"),
        QStringLiteral("Various Bodies"),
        QStringLiteral("Elections, Panchayats"),
        QStringLiteral("Governance"),
        QStringLiteral("Social Justice"),
        QStringLiteral("Vulnerable Sections, Poverty, Education, Health"),
        QStringLiteral("International Relations"),
        QStringLiteral("International Institutions and Global Groupings"),
    };
    return topics;
}

const QStringList& paper3Topics() {
    // Nine names, the shortest of the four lists.
    static const QStringList topics = {
        QStringLiteral("Indian Economy"),
        QStringLiteral("Infrastructure, Energy, Investment Models"),
        QStringLiteral("Monetary Policy, Government Budgeting"),
        QStringLiteral("Agriculture"),
        QStringLiteral("Industries"),
        QStringLiteral("Science and Technology"),
        QStringLiteral("Environment"),
        QStringLiteral("Disaster Management"),
        QStringLiteral("Internal Security"),
    };
    return topics;
}

const QStringList& paper4Topics() {
    // Twenty-six names. Most "Case Studies: " entries repeat an earlier name with that prefix, for
    // example "Case Studies: Attitude" beside "Attitude". A match on part of a name would catch
    // both, so topics must be compared whole.
    static const QStringList topics = {
        QStringLiteral("Ethics and Human Interface"),
        QStringLiteral("Human Values: Lessons from Great Leaders, Reformers and Administrators"),
        QStringLiteral("Emotional Intelligence"),
        QStringLiteral("Attitude"),
        QStringLiteral("Role of Family, Society, Educational Institutions in Inculcating Values"),
        QStringLiteral("Social Influence and Persuasion"),
        QStringLiteral("Civil Service Aptitude and Foundational Values"),
        QStringLiteral("Public Service Values and Ethics in Public Administration"),
        QStringLiteral("Dilemmas in Public Administration and Public Service"),
        QStringLiteral("Codes of Ethics and Codes of Conduct"),
        QStringLiteral("Challenges of Corruption and Utilization of Public Funds"),
        QStringLiteral("Information Sharing and Transparency in Government"),
        QStringLiteral("Ethical Issues in International Relations and Funding"),
        QStringLiteral("Corporate Governance"),
        QStringLiteral("Case Studies: Ethics and Human Interface"),
        QStringLiteral("Case Studies: Emotional Intelligence"),
        QStringLiteral("Case Studies: Attitude"),
        QStringLiteral("Case Studies: Social Influence and Persuasion"),
        QStringLiteral("Case Studies: Civil Service Aptitude and Foundational Values"),
        QStringLiteral("Case Studies: Work Culture"),
        QStringLiteral("Case Studies: Public Service Values and Ethics in Public Administration"),
        QStringLiteral("Case Studies: Dilemmas in Public Administration and Public Service"),
        QStringLiteral("Case Studies: Challenges of Corruption and Utilization of Public Funds"),
        QStringLiteral("Case Studies: Information Sharing and Transparency in Government"),
        QStringLiteral("Case Studies: Ethical Issues in International Relations and Funding"),
        QStringLiteral("Case Studies: Corporate Governance"),
    };
    return topics;
}

const QStringList& allTopics() {
    // Built on first use by calling the four list functions, so every paper list already exists
    // when the join runs. That gives 12 + 12 + 9 + 26 = 59 names, and the order depends on no
    // other file's static initialisation.
    static const QStringList topics =
        paper1Topics() + paper2Topics() + paper3Topics() + paper4Topics();
    return topics;
}

const std::array<GSPaper, 4>& gsPapers() {
    // The outer braces belong to std::array and the inner ones to the array it wraps. The topics
    // member stores a function, so a caller writes paper.topics() to get the names.
    static const std::array<GSPaper, 4> papers = {{
        {"General Studies Paper 1", "public", &paper1Topics},
        {"General Studies Paper 2", "gavel", &paper2Topics},
        {"General Studies Paper 3", "show_chart", &paper3Topics},
        {"General Studies Paper 4", "balance", &paper4Topics},
    }};
    return papers;
}

}  // namespace lumi::mains
