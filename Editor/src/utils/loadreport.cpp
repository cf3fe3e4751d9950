#include "loadreport.h"

#include <QCoreApplication>

namespace {

// The innermost gathering: a load inside a load (a project's named blocks
// read while it loads) adds to its own.
thread_local LoadReport::Gathering *t_current = nullptr;

} // namespace

LoadReport::Gathering::Gathering()
    : m_outer(t_current)
{
    t_current = this;
}

LoadReport::Gathering::~Gathering()
{
    t_current = m_outer;
}

void LoadReport::note(const QString &sentence)
{
    if (!t_current || t_current->m_known.contains(sentence))
        return;
    t_current->m_known.insert(sentence);
    t_current->m_notes.append(sentence);
}

QString LoadReport::describe(const QStringList &notes)
{
    QString text = QCoreApplication::translate("LoadReport",
                                               "The project was opened, but not all of its file could be taken as it "
                                               "stands:");
    for (int i = 0; i < notes.size() && i < MaxListed; ++i)
        text += QStringLiteral("\n- ") + notes.at(i);
    if (notes.size() > MaxListed)
        text += QStringLiteral("\n") + QCoreApplication::translate("LoadReport", "... and %1 more.")
                                           .arg(notes.size() - MaxListed);
    return text;
}
