/*
 * Drives a running editor through its own widgets to make user changes, each function checking its
 * outcome and returning false on a missing widget, a timeout or an unexpected state. The
 * pixel-mapping form is found among the top-level windows and shown through its menu action, and
 * the DMX controller is found inside it. bindSensorPixels builds on addArtNetDevice, which builds
 * on showPixelMapping. Every wait is bounded by WaitMs.
 */
#include "userchanges.h"

#include "editorwindow.h"
#include "shownmedium.h"
#include "widgetevents.h"

#include "GUI/buttonwidget.h"
#include "GUI/pixelmatrix.h"
#include "GUI/playlistitem.h"
#include "GUI/slider.h"
#include "canvas.h"
#include "pixMapDevices/dmxdevicecontroller.h"
#include "pixMapDevices/pixeldevicesview.h"
#include "pixMapDevices/pixelmapping.h"
#include "pixMapDevices/pixelmappingform.h"
#include "pixMapDevices/pixelmappingview.h"
#include "primitives/matrixsensor.h"
#include "processors/parameter.h"
#include "project.h"
#include "sources/mediamanagerform.h"

#include <QAction>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QTest>

namespace orbeltest {

namespace {

// Upper bound, in milliseconds, for each wait on a window or widget state.
constexpr int WaitMs = 30000;

void click(QWidget *widget)
{
    // Clicking the centre makes the press land inside the widget.
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

DMXDeviceController *dmxOf(PixelMappingForm *form)
{
    auto *devices = form->findChild<PixelDevicesView *>();
    // Null when the devices view is absent or has no DMX controller yet, as before DMX is switched
    // on.
    return devices ? qobject_cast<DMXDeviceController *>(devices->controllerOfType(PixelDeviceController::DMXType))
                   : nullptr;
}

} // namespace

PixelMappingForm *showPixelMapping(EditorWindow &editor)
{
    PixelMappingForm *form = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // When there are several, the last form found wins.
        if (auto *found = qobject_cast<PixelMappingForm *>(widget))
            form = found;
    }
    if (!form)
        return nullptr;
    auto *entry = editor.window->findChild<QAction *>(QStringLiteral("actionDestPixelDevices"));
    // Only a hidden form is shown through the menu entry. Without the entry, a hidden form makes
    // the exposure wait below fail.
    if (!form->isVisible() && entry)
        entry->trigger();
    return QTest::qWaitForWindowExposed(form, WaitMs) ? form : nullptr;
}

bool addArtNetDevice(EditorWindow &editor)
{
    PixelMappingForm *form = showPixelMapping(editor);
    if (!form)
        return false;
    // The DMX button is clicked only when no DMX controller exists, and the controller is then
    // looked up again.
    if (!dmxOf(form))
        click(form->dmxButton());
    DMXDeviceController *dmx = dmxOf(form);
    if (!dmx || !dmx->artNetButton())
        return false;
    const int before = dmx->elements().size();
    click(dmx->artNetButton());
    // Success means exactly one element more than before.
    return dmx->elements().size() == before + 1;
}

bool bindSensorPixels(EditorWindow &editor)
{
    PixelMappingForm *form = showPixelMapping(editor);
    if (!form)
        return false;
    DMXDeviceController *dmx = dmxOf(form);
    // A device is added only when DMX is off or has no elements. dmx is read again afterwards
    // because addArtNetDevice may have created the controller.
    if ((!dmx || dmx->elements().isEmpty()) && !addArtNetDevice(editor))
        return false;
    dmx = dmxOf(form);

    Project *project = editor.project();
    editor.window->addSensorMatrix();
    // The new sensor is taken from the project's current primitive; anything else fails.
    auto *sensor = qobject_cast<MatrixSensor *>(project->currentPrimitive);
    if (!sensor)
        return false;
    PixelMappingView *view = nullptr;
    // The record and its view appear later, so this polls until the sensor's matrix is visible.
    if (!QTest::qWaitFor(
            [&] {
                PixelMapping *record = form->record(sensor->id());
                view = record ? record->view : nullptr;
                return view && view->matrix() && view->matrix()->isVisible();
            },
            WaitMs))
        return false;

    // Clicking the first fixture's element widget picks that fixture for the drag that follows.
    click(dmx->elementWidget(dmx->elements().first()));
    PixelMatrix *matrix = view->matrix();
    // Press, drag and release from cell (0, 0) to (0, 1) bind down the first column.
    press(matrix, matrix->cellCentre(QPoint(0, 0)));
    // Across the lines the fixture's pixels are laid along.
    dragTo(matrix, matrix->cellCentre(QPoint(0, 1)));
    release(matrix, matrix->cellCentre(QPoint(0, 1)));
    PixelMapping *record = form->record(sensor->id());
    return record && !record->bindings().isEmpty();
}

bool bindDownColumn(PixelMappingForm *form, const PixelMappingElement &element, int sensorId, int column)
{
    PixelMapping *record = form->record(sensorId);
    PixelMatrix *matrix = record && record->view ? record->view->matrix() : nullptr;
    if (!element.controller || !matrix)
        return false;
    // The panel may show the element folded away: chosen as its button
    // chooses it.
    element.controller->selectElement(element);
    gesture(matrix, {matrix->cellCentre(QPoint(column, 0)), matrix->cellCentre(QPoint(column, 1))});
    // Succeeds only when the binding holds exactly as many pixels as the element has LEDs.
    return form->record(sensorId)->binding(qHash(element)).pixels.size() == element.pixelCount;
}

bool typeColourBrightness(EditorWindow &editor, const QString &value)
{
    const auto shownColour = [&editor]() -> AreaSource * {
        // Only the first slice is checked, and its shown medium must be a colour generator.
        AreaSource *medium = shownMedium(qobject_cast<Area *>(editor.project()->slices(true).value(0)));
        return medium && medium->type() == AreaSource::COLOR_GEN ? medium : nullptr;
    };
    // F4 is sent only when no colour source shows yet. The window is activated and every slice
    // selected first, so the key reaches the editor and applies to all slices.
    if (!shownColour()) {
        QApplication::setActiveWindow(editor.window.get());
        editor.canvas()->selectAll();
        QTest::keyClick(editor.window.get(), Qt::Key_F4);
    }
    AreaSource *colour = shownColour();
    if (!colour)
        return false;
    Parameter *brightness = nullptr;
    for (Parameter *p : colour->parameters()) {
        // When several parameters are named Brightness, the last one wins.
        if (p->name() == QLatin1String("Brightness"))
            brightness = p;
    }
    MediaManagerForm *manager = editor.context.mediaManager;
    if (!brightness || !manager)
        return false;

    // The item's editors open below its header, as its arrow strip opens them.
    manager->show();
    Slider *slider = nullptr;
    if (!QTest::qWaitFor(
            [&] {
                // Only closed items of this source are toggled, so repeated polls do not close an
                // item again.
                for (PlaylistItem *item : manager->findChildren<PlaylistItem *>()) {
                    if (item->source == colour && !item->isOpen())
                        item->toggle();
                }
                for (Slider *each : manager->findChildren<Slider *>()) {
                    if (each->parameter() == brightness && each->isVisible())
                        slider = each;
                }
                return slider != nullptr;
            },
            WaitMs))
        return false;
    // The double click opens the slider's spin box, which the checks below need visible.
    QTest::mouseDClick(slider, Qt::LeftButton, Qt::NoModifier, slider->rect().center());
    auto *spin = slider->findChild<QDoubleSpinBox *>();
    if (!spin || !spin->isVisible())
        return false;
    spin->selectAll();
    QTest::keyClicks(spin, value);
    QTest::keyClick(spin, Qt::Key_Return);
    // Exact comparison: the parameter must hold exactly the double the typed text parses to.
    return brightness->toDouble() == value.toDouble();
}

} // namespace orbeltest
