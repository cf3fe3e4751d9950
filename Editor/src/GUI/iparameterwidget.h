#pragma once

#include <QtGlobal>

class QWidget;

// What the parameters view needs of every editor of a parameter value: the
// widget to lay out, its kind and its read-only state. Editors are deleted
// through their QWidget, never through this interface.
class IParameterWidget
{
public:
    // Kind codes returned by kind().
    enum Kind : quint32 {
        KIND_SLIDER = 0,
        KIND_FLAG = 1,
        KIND_FILE = 2,
        KIND_SELECTOR = 3,
        KIND_COLOR = 4,
        KIND_BUTTON = 5,
        KIND_TEXT = 6,
        KIND_IMAGE = 0xF0001000u,
        KIND_MOVIE = 0xF0001001u,
    };

    virtual QWidget *widget() = 0;
    virtual quint32 kind() const = 0;
    virtual void setReadOnly(bool readOnly) = 0;
    virtual bool isReadOnly() const = 0;

    // Position of the editor in its view (0, 1, 2, ... in creation order).
    qint32 widgetIndex = 0;

protected:
    ~IParameterWidget() = default;
};
