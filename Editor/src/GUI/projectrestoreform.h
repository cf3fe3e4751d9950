#pragma once

#include <QDialog>
#include <QFileInfoList>
#include <QString>

class QLabel;
class QListView;
class QPushButton;
class QStringListModel;

// The start-up offer of autosave files of unsaved projects: restore one,
// delete one, delete all, or skip.
class ProjectRestoreForm : public QDialog
{
    Q_OBJECT

public:
    explicit ProjectRestoreForm(const QFileInfoList &files, QWidget *parent = nullptr);

    // The folder, "/", and the current row's file name.
    QString selectedFile() const;

    QListView *listViewFiles = nullptr;
    QPushButton *restoreBtn = nullptr;
    QPushButton *deleteBtn = nullptr;
    QPushButton *deleteAllBtn = nullptr;
    QPushButton *closeBtn = nullptr;
    QLabel *label = nullptr;
    QLabel *label_2 = nullptr;

private slots:
    void deleteSelected();
    void deleteAll();
    void updateButtons();

private:
    void setupUi();

    QStringListModel *m_model = nullptr;
    QString m_folder;
    QFileInfoList m_files;
};
