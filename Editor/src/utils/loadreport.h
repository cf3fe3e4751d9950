#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// What a load of a project file had to leave out or change: readers that
// drop a damaged part (and keep going) note it here, so that the user is
// told once, after the load, instead of in log lines only.
//
// A load gathers the notes of everything it reads while a Gathering of it
// exists; notes made without one (a trial read, an undo step, a paste) are
// not gathered. A part of the document that is taken in only after the load
// returns (the pixel mapping, rebuilt a moment later) holds the load's
// report open with a Deferral: its notes join the load's, and the report is
// given once the load and the last deferred part are done. One thread: the
// GUI thread, where loads run.
class LoadReport
{
    struct Report;

public:
    class Gathering
    {
    public:
        Gathering();
        ~Gathering();
        Gathering(const Gathering &) = delete;
        Gathering &operator=(const Gathering &) = delete;

        // The notes in the order they came, each once.
        QStringList notes() const;
        // How the notes are given once the load and every part it deferred
        // are done; not called when there are none.
        void whenComplete(std::function<void(const QStringList &)> give);

    private:
        std::shared_ptr<Report> m_report;
    };

    class Deferral
    {
    public:
        Deferral() = default;
        Deferral(Deferral &&other) noexcept;
        Deferral &operator=(Deferral &&other) noexcept;
        Deferral(const Deferral &) = delete;
        Deferral &operator=(const Deferral &) = delete;
        // Let go without finishing (the editor ends): the report is not
        // given for it.
        ~Deferral();

        bool isOpen() const { return bool(m_report); }
        // The deferred part is in: the report is given now when nothing else
        // holds it open.
        void finish();

    private:
        friend class LoadReport;
        std::shared_ptr<Report> m_report;
    };

    // While it lives, notes go to the report the deferral holds open (to
    // none when it holds none).
    class Resumed
    {
    public:
        explicit Resumed(const Deferral &deferral);
        ~Resumed();
        Resumed(const Resumed &) = delete;
        Resumed &operator=(const Resumed &) = delete;

    private:
        bool m_pushed = false;
    };

    // Holds the report of the load being gathered open for a part read
    // later; an empty deferral when no load is gathered.
    static Deferral defer();

    // A sentence that tells the user what was left out or changed.
    static void note(const QString &sentence);
    // The sentence goes to the log as well as to the report; neither
    // while a trial read runs.
    static void tell(const QString &sentence);

    // While it lives, the reads on this thread are a trial before the load
    // (the file is read twice): tell() says nothing, so that the log holds
    // each change of the load once.
    class TrialRead
    {
    public:
        TrialRead();
        ~TrialRead();
        TrialRead(const TrialRead &) = delete;
        TrialRead &operator=(const TrialRead &) = delete;
    };

    // The text that tells the user about the notes: at most MaxListed of
    // them, and how many more there were.
    static QString describe(const QStringList &notes);
    static constexpr int MaxListed = 12;

private:
    static void release(const std::shared_ptr<Report> &report, bool give);
};
