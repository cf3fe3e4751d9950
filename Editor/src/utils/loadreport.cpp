/*
 * Keeps a per-thread stack of open reports and counts who holds each one. A Gathering pushes a new
 * report and holds it. defer() adds a holder to the innermost report, and Resumed pushes that
 * report again while a deferred part reads. note() appends a sentence to the innermost report,
 * once. release() drops a holder and calls the report's callback only when the last holder lets go
 * asking to give.
 */
#include "loadreport.h"

#include <QCoreApplication>
#include <QDebug>

#include <utility>
#include <vector>

// notes keeps the order sentences came in, known rejects repeats, and holders counts the Gathering
// and its open deferrals.
struct LoadReport::Report
{
    QStringList notes;
    QSet<QString> known;
    // The gathering and the deferrals not finished yet.
    int holders = 0;
    std::function<void(const QStringList &)> give;
};

namespace {

// The reports notes go to, innermost last: a load inside a load (a
// project's named blocks read while it loads) adds to its own.
thread_local std::vector<std::shared_ptr<void>> t_reports;
// Trial reads under way on this thread.
thread_local int t_trialReads = 0;

} // namespace

LoadReport::Gathering::Gathering()
    : m_report(std::make_shared<Report>())
{
    // The Gathering itself is the first holder.
    m_report->holders = 1;
    t_reports.push_back(m_report);
}

LoadReport::Gathering::~Gathering()
{
    // Pops the top of the stack, so Gatherings and Resumeds on a thread must end in the reverse
    // order they began.
    t_reports.pop_back();
    release(m_report, true);
}

QStringList LoadReport::Gathering::notes() const
{
    return m_report->notes;
}

void LoadReport::Gathering::whenComplete(std::function<void(const QStringList &)> give)
{
    m_report->give = std::move(give);
}

LoadReport::Deferral::Deferral(Deferral &&other) noexcept
    : m_report(std::move(other.m_report))
{
}

LoadReport::Deferral &LoadReport::Deferral::operator=(Deferral &&other) noexcept
{
    if (this != &other) {
        // The report held until now is released without giving, as a dropped deferral would be.
        if (m_report)
            release(std::exchange(m_report, nullptr), false);
        m_report = std::move(other.m_report);
    }
    return *this;
}

LoadReport::Deferral::~Deferral()
{
    if (m_report)
        release(m_report, false);
}

void LoadReport::Deferral::finish()
{
    // Exchanged for null, so a second finish or the destructor releases nothing more.
    if (m_report)
        release(std::exchange(m_report, nullptr), true);
}

LoadReport::Resumed::Resumed(const Deferral &deferral)
{
    if (deferral.m_report) {
        t_reports.push_back(deferral.m_report);
        m_pushed = true;
    }
}

LoadReport::Resumed::~Resumed()
{
    if (m_pushed)
        t_reports.pop_back();
}

LoadReport::Deferral LoadReport::defer()
{
    Deferral deferral;
    if (!t_reports.empty()) {
        // The stack holds void pointers, and every entry pushed is a Report.
        deferral.m_report = std::static_pointer_cast<Report>(t_reports.back());
        ++deferral.m_report->holders;
    }
    return deferral;
}

void LoadReport::release(const std::shared_ptr<Report> &report, bool give)
{
    // Example: a Gathering and one deferral make 2 holders. The Gathering ends, leaving 1, and
    // nothing is given. finish() brings it to 0, and the notes are given. Had the deferral been
    // destroyed instead, give is false and the report is never given.
    if (--report->holders > 0 || !give || report->notes.isEmpty() || !report->give)
        return;
    // Once: a deferral let go later finds nothing to give.
    const auto giveNow = std::exchange(report->give, nullptr);
    giveNow(report->notes);
}

void LoadReport::note(const QString &sentence)
{
    if (t_reports.empty())
        return;
    Report *report = static_cast<Report *>(t_reports.back().get());
    // A repeated sentence is dropped, so each note appears once.
    if (report->known.contains(sentence))
        return;
    report->known.insert(sentence);
    report->notes.append(sentence);
}

void LoadReport::tell(const QString &sentence)
{
    // During a trial read the sentence reaches neither the log nor the report.
    if (t_trialReads > 0)
        return;
    qWarning().noquote() << sentence;
    note(sentence);
}

LoadReport::TrialRead::TrialRead()
{
    ++t_trialReads;
}

LoadReport::TrialRead::~TrialRead()
{
    --t_trialReads;
}

QString LoadReport::describe(const QStringList &notes)
{
    QString text = QCoreApplication::translate("LoadReport",
                                               "The project was opened, but not all of its file could be taken as it "
                                               "stands:");
    // With 15 notes, 12 are listed, followed by "... and 3 more."
    for (int i = 0; i < notes.size() && i < MaxListed; ++i)
        text += QStringLiteral("\n- ") + notes.at(i);
    if (notes.size() > MaxListed)
        text += QStringLiteral("\n") + QCoreApplication::translate("LoadReport", "... and %1 more.")
                                           .arg(notes.size() - MaxListed);
    return text;
}
