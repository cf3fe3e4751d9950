#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// What a load of a project file had to leave out or change: readers that
// drop a damaged part (and keep going) note it here, so that the user is
// told once, after the load, instead of in log lines only.
//
// A load gathers the notes of everything it reads while a Gathering of it
// exists; notes made without one (a trial read, an undo step, a paste) are
// not gathered. One thread: the GUI thread, where loads run.
class LoadReport
{
public:
    class Gathering
    {
    public:
        Gathering();
        ~Gathering();
        Gathering(const Gathering &) = delete;
        Gathering &operator=(const Gathering &) = delete;

        // The notes in the order they came, each once.
        QStringList notes() const { return m_notes; }

    private:
        friend class LoadReport;
        Gathering *m_outer;
        QStringList m_notes;
        QSet<QString> m_known;
    };

    // A sentence that tells the user what was left out or changed.
    static void note(const QString &sentence);

    // The text that tells the user about the notes: at most MaxListed of
    // them, and how many more there were.
    static QString describe(const QStringList &notes);
    static constexpr int MaxListed = 12;
};
