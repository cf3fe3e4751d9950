#include "log.h"
#include "processors/blendprocessor.h"
#include "processors/computer.h"
#include "processors/perspectivecorrector.h"
#include "processors/splineedgefx.h"
#include "processors/warpprocessor.h"

#include <QCoreApplication>
#include <QDebug>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("KORDALIN"));
    QCoreApplication::setApplicationName(QStringLiteral("Orbel2Pro"));
    initLog();
    qDebug() << "Orbel2 started.";
    // One prototype per processor, in this order, before any chain asks for one.
    Computer::registerProcessor(new PerspectiveCorrector);
    Computer::registerProcessor(new SplineEdgeFx);
    Computer::registerProcessor(new WarpProcessor);
    Computer::registerProcessor(new BlendProcessor);
    // Before any project is loaded: mask outlines and spline edges sample from it.
    SplineEdgeFx::initBernsteinTable();
    qDebug() << "Orbel2 finished.";
    closeLog();
    return 0;
}
