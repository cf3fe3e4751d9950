#include "log.h"
#include "utils/bernsteintable.h"
#include "processors/computer.h"
#include "processors/perspectivecorrector.h"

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
    // One prototype per processor, in this order, before any chain asks for one.
    Computer::registerProcessor(new PerspectiveCorrector);
    qDebug() << "Orbel2 finished.";
    closeLog();
    return 0;
}
