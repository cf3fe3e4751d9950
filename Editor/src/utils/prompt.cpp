#include "utils/prompt.h"

#include <QDialog>

namespace {

Prompt::MessageFunction &messageFunction()
{
    static Prompt::MessageFunction function;
    return function;
}

Prompt::DialogFunction &dialogFunction()
{
    static Prompt::DialogFunction function;
    return function;
}

QMessageBox::Icon iconOf(Prompt::Kind kind)
{
    switch (kind) {
    case Prompt::Information: return QMessageBox::Information;
    case Prompt::Warning: return QMessageBox::Warning;
    case Prompt::Critical: return QMessageBox::Critical;
    case Prompt::Question: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

} // namespace

void Prompt::setMessageFunction(MessageFunction function)
{
    messageFunction() = std::move(function);
}

void Prompt::setDialogFunction(DialogFunction function)
{
    dialogFunction() = std::move(function);
}

QMessageBox::StandardButton Prompt::message(Kind kind, QWidget *parent, const QString &title, const QString &text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton)
{
    if (messageFunction())
        return messageFunction()(kind, parent, title, text, buttons, defaultButton);
    QMessageBox box(iconOf(kind), title, text, buttons, parent);
    box.setDefaultButton(defaultButton);
    return QMessageBox::StandardButton(box.exec());
}

int Prompt::exec(QDialog *dialog)
{
    if (dialogFunction())
        return dialogFunction()(dialog);
    return dialog->exec();
}
