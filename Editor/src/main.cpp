#include "commandline.h"
#include "kinect/kinectdriver.h"
#include "editorsettings.h"
#include "ffglregistration.h"
#include "log.h"
#include "mainwindow.h"
#include "myproxystyle.h"
#include "orbelapplication.h"
#include "orbelresources.h"
#include "processors/editorprocessors.h"
#include "processors/splineedgefx.h"
#include "terminationsignals.h"
#include "productinfo.h"
#include "silentloadffgl.h"
#include "theme.h"
#include "utils/workcontext.h"
#include "winapi/singleinstance.h"
#include "winapi/systemrestart.h"

#include <QCommandLineParser>
#include <QDebug>
#include <QDir>
#include <QSettings>
#include <QThread>

#include <memory>

namespace {

QString windowIdKey(const QString &agentKey)
{
    return QStringLiteral("windowid_%1").arg(agentKey);
}

void writeStartBanner()
{
    const QString stars(72, QLatin1Char('*'));
    qDebug() << "";
    qDebug() << qPrintable(stars);
    qDebug() << "Starting " << ProductInfo::Name << " v."
             << QStringLiteral("%1.%2").arg(QLatin1String(ProductInfo::Version), QLatin1String(ProductInfo::Build))
             << " " << "";
    qDebug() << qPrintable(stars);
}

// The colour scheme stored by the main window in its parameter map.
int storedStyle(const QSettings &settings)
{
    const QByteArray bytes = settings.value(QStringLiteral("parameters")).toByteArray();
    QMap<QString, QString> parameters;
    if (bytes.isEmpty() || !readParameters(bytes, &parameters))
        return 0;
    return parameters.value(QStringLiteral("STYLE")).toInt();
}

} // namespace

int qMain(int argc, char *argv[])
{
    // Every GL context of the editor shares objects with the canvas's.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    OrbelApplication app(argc, argv);
    appInstance = &app;
    QCoreApplication::setOrganizationName(QStringLiteral("KORDALIN"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("kordalin.example"));
    QCoreApplication::setApplicationName(QStringLiteral("Orbel2Pro"));
    QCoreApplication::setApplicationVersion(QLatin1String(ProductInfo::Version));

    const CommandLineOptions options = parseCommandLine(QCoreApplication::arguments());

    if (options.agentLoadMode) {
        initLog();
        if (options.agentKeyRefused)
            qWarning() << "The agent key given on the command line was refused; nothing to load";
        else
            loadProjectEndLoadFFGL(options.agentKey);
        return 0;
    }

    initLog();
    if (options.agentKeyRefused)
        qWarning() << "The agent key given on the command line was refused; starting as a plain editor";
    writeStartBanner();

    int style = 0;
    {
        QSettings settings = editorSettings();
        settings.setValue(QStringLiteral("editor"), QDir::toNativeSeparators(QCoreApplication::applicationFilePath()));
        style = storedStyle(settings);
        settings.sync();
        if (settings.status() != QSettings::NoError) {
            qDebug() << "The settings saving error, code:" << int(settings.status());
            return int(settings.status());
        }
    }

    if (options.initMode) {
        initFFGLAgents(ffglPluginFolder(), true);
        return 0;
    }

    initOrbelResources();
    QApplication::setStyle(new MyProxyStyle);
    applyColorScheme(style);
    QApplication::setFont(themeFont);
    initFFGLAgents(ffglPluginFolder(), false);

    std::unique_ptr<SingleInstance> instance;
    if (!options.agentKey.isEmpty()) {
        instance = std::make_unique<SingleInstance>(options.agentKey);
        if (!instance->tryAcquire()) {
            // Another editor serves this key: bring its window forward and end.
            instance->requestRaise(2000);
            return 0;
        }
    }

    registerEditorProcessors();
    // Before any project is loaded: mask outlines and spline edges sample from it.
    SplineEdgeFx::initBernsteinTable();
    QGuiApplication::setQuitOnLastWindowClosed(false);

    auto *context = new WorkContext;
    auto *window = new MainWindow(context, nullptr, options.agentKey, options.projectFile, options.disableRestore);
    // Without a depth camera runtime the Kinect features stay unavailable.
    // The scan of the USB devices waits for the first frame; a project's
    // depth masks find the camera, since it comes before the project loads.
    QObject::connect(window, &MainWindow::aboutToLoadStartProject, window, [] { loadKinectDriver(); },
                     Qt::DirectConnection);
    if (instance) {
        QObject::connect(instance.get(), &SingleInstance::raiseRequested, window, [window] {
            window->showNormal();
            window->raise();
            window->activateWindow();
            qDebug() << "Raised by another editor started for the same agent";
        });
    }
    window->show();
    // Written once the window shows its first frame: the settings file's
    // sync would hold up that picture.
    QObject::connect(window, &MainWindow::firstFrameShown, window, [window, key = windowIdKey(options.agentKey)] {
        QSettings settings = editorSettings();
        settings.setValue(key, qint64(window->winId()));
        settings.sync();
    });

    auto termination = std::make_unique<TerminationSignals>();
    QObject::connect(termination.get(), &TerminationSignals::terminationRequested, window,
                     &MainWindow::endWithoutQuestion);

    qDebug() << "Run main event loop. Thread id:" << QThread::currentThreadId();
    const int code = app.exec();
    // A shut-down that hangs can still be ended the usual way.
    termination.reset();

    {
        QSettings settings = editorSettings();
        settings.remove(windowIdKey(options.agentKey));
        settings.sync();
    }
    instance.reset();
    delete window;
    delete context;
    qDebug() << "Orbel2 finished.";
    if (app.restartRequested()) {
        qDebug() << "Restarting the operations system...";
        runRestartCommand();
    }
    closeLog();
    return code;
}

int main(int argc, char *argv[])
{
    return qMain(argc, argv);
}
