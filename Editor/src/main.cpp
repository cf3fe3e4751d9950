#include "log.h"
#include "utils/bernsteintable.h"

#include <QCoreApplication>
#include <QDebug>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORDALIN"));
    QCoreApplication::setApplicationName(QStringLiteral("Orbel2Pro"));
    initLog();
    qDebug() << "Orbel2 started.";
    // Before any project is loaded: mask outlines and spline edges sample from it.
    initBernsteinTable();
    qDebug() << "Orbel2 finished.";
    closeLog();
    return 0;
}
