#pragma once

#include "iparameterwidget.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class ClikedLabel;
class MovieParameter;
class QLabel;
class QPushButton;
class QVBoxLayout;
class SimpleProgress;
class TimeLineControlPopup;

// The editor of a movie source's "Video file": a time-code button with a
// thin progress bar under it, the preview picture with the file name and
// the movie's facts laid over it, and Play, Pause, Change and Remove.
// Clicking the time code or the picture opens the transport pop-up.
class MovieParameterWidget : public QWidget, public IParameterWidget
{
    Q_OBJECT

public:
    MovieParameterWidget(QWidget *parent, MovieParameter *parameter);
    ~MovieParameterWidget() override;

    QWidget *widget() override { return this; }
    quint32 kind() const override { return KIND_MOVIE; }
    void setReadOnly(bool) override {}
    bool isReadOnly() const override { return false; }

    QPushButton *timecodeButton() const { return m_labelText; }
    QLabel *previewLabel() const { return m_labelPreview; }
    ClikedLabel *overlay() const { return m_overlay; }
    SimpleProgress *progress() const { return m_progress; }
    TimeLineControlPopup *popup() const { return m_popup; }
    QPushButton *playButton() const { return m_play; }
    QPushButton *pauseButton() const { return m_pause; }
    QPushButton *changeButton() const { return m_change; }
    QPushButton *removeButton() const { return m_remove; }

public slots:
    void setTimecode(const QString &text);
    void setTitle(const QString &text);
    void setPreview(const QPixmap &picture);
    void openPopUp();
    void movieChanged();
    void changeClicked();
    void deleteClicked();
    void playClicked();
    void pauseClicked();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildForm();
    void placeOverlay();

    QPointer<MovieParameter> m_parameter;
    QVBoxLayout *m_layout = nullptr;
    QPushButton *m_labelText = nullptr;
    QLabel *m_labelPreview = nullptr;
    QPushButton *m_play = nullptr;
    QPushButton *m_pause = nullptr;
    QPushButton *m_change = nullptr;
    QPushButton *m_remove = nullptr;
    ClikedLabel *m_overlay = nullptr;
    SimpleProgress *m_progress = nullptr;
    TimeLineControlPopup *m_popup = nullptr;
};
