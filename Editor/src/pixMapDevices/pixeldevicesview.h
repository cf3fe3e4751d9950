#pragma once

#include "pixMapDevices/pixelmappingelement.h"

#include <QDataStream>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class PixelDeviceController;
class QScrollArea;
class QVBoxLayout;
class WorkContext;

// The column at the right of the pixel-mapping window: the panels of the
// enabled device controllers, one under the other. It owns the controllers
// (at most one of each type), creates them by type code, removes them with
// all their elements, keeps the element the user picked last in any panel
// (the current element, the target of new bindings) and writes and reads
// the controllers in the pixel-mapping block. GUI thread.
class PixelDevicesView : public QWidget
{
    Q_OBJECT

public:
    // Makes the controller of a type code; null for a type it does not know.
    using ControllerFactory = std::function<PixelDeviceController *(int type, WorkContext *context)>;

    explicit PixelDevicesView(WorkContext *context, QWidget *parent = nullptr);
    ~PixelDevicesView() override;

    // Replaces how controllers are made, process-wide; an empty function
    // restores the built-in controllers.
    static void setControllerFactory(ControllerFactory factory);

    // The controller of the type, created (with its panel) when there is
    // none; null for a type no controller is made for.
    PixelDeviceController *createController(int type);
    PixelDeviceController *controllerOfType(int type) const;
    void addController(PixelDeviceController *controller);
    // Creates the type's controller when switched on; when switched off
    // announces all its elements as removed and deletes it later.
    void setControllerEnabled(int type, bool on);
    // Scrolls the element's widget into view and has its controller select
    // it; an element without controller is ignored.
    void showElement(const PixelMappingElement &element);

    // The panel's part of the pixel-mapping block. load reads outside data:
    // a count beyond the bytes left, or a type code no controller is made
    // for, ends the reading there; what it could not read is noted in the
    // load report. It returns the type codes of the controllers it read.
    void save(QDataStream &stream) const;
    QList<int> load(QDataStream &stream, qint32 version);

    void deleteControllers();

    QList<PixelDeviceController *> controllers() const { return m_controllers; }
    PixelMappingElement currentElement() const { return m_currentElement; }

    QSize sizeHint() const override;

signals:
    void choicedDevice();
    void removingElement(uint key);
    // The controller is about to go: nothing may keep using it.
    void controllerRemoving(PixelDeviceController *controller);

private:
    void connectController(PixelDeviceController *controller);
    void updateVisibility();

    QScrollArea *m_scrollArea = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QList<PixelDeviceController *> m_controllers;
    // Each controller's panel, which leaves the column with its controller.
    QHash<PixelDeviceController *, QPointer<QWidget>> m_panels;
    PixelMappingElement m_currentElement;
    WorkContext *m_context;
};
