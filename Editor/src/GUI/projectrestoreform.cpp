/*
 * A dialog that lists autosaved project files by name and lets the user restore one, delete one,
 * delete all, or skip. Accept means restore, and the caller then reads selectedFile; Skip and
 * Delete all both reject. The list model holds only file names. The folder shown, and used for
 * every path, is the folder of the last file passed in.
 */
#include "GUI/projectrestoreform.h"

#include "project.h"

#include <QFile>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSpacerItem>
#include <QStringListModel>
#include <QVBoxLayout>

ProjectRestoreForm::ProjectRestoreForm(const QFileInfoList &files, QWidget *parent)
    : QDialog(parent)
    , m_model(new QStringListModel(this))
    , m_files(files)
{
    setupUi();

    QStringList names;
    for (const QFileInfo &file : files) {
        names.append(file.fileName());
        // This is overwritten for each file, so it ends as the last file's folder; with no files
        // it stays empty and the label shows only its prefix.
        m_folder = file.absolutePath();
    }
    m_model->setStringList(names);
    label->setText(tr("Autosave folder: ") + m_folder);
    listViewFiles->setModel(m_model);
    // Restore always names a listed file: the first row is current from the start.
    if (m_model->rowCount() > 0)
        listViewFiles->setCurrentIndex(m_model->index(0));

    connect(restoreBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(closeBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(deleteBtn, &QPushButton::clicked, this, &ProjectRestoreForm::deleteSelected);
    connect(deleteAllBtn, &QPushButton::clicked, this, &ProjectRestoreForm::deleteAll);
    // Restore and Delete are enabled only while a row is current.
    connect(listViewFiles->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &ProjectRestoreForm::updateButtons);
    updateButtons();
}

void ProjectRestoreForm::setupUi()
{
    setWindowTitle(tr("Autosave backup restoring"));
    resize(561, 309);

    auto *verticalLayout_2 = new QVBoxLayout(this);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    label_2 = new QLabel(tr("Found backups of unsaved projects:"), this);
    label_2->setObjectName(QStringLiteral("label_2"));
    verticalLayout_2->addWidget(label_2);

    auto *horizontalLayout = new QHBoxLayout;
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    verticalLayout_2->addLayout(horizontalLayout);

    listViewFiles = new QListView(this);
    listViewFiles->setObjectName(QStringLiteral("listViewFiles"));
    listViewFiles->setFrameShadow(QFrame::Plain);
    horizontalLayout->addWidget(listViewFiles);

    auto *widget = new QWidget(this);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setMinimumSize(200, 0);
    widget->setMaximumSize(200, QWIDGETSIZE_MAX);
    horizontalLayout->addWidget(widget);

    auto *verticalLayout = new QVBoxLayout(widget);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(8);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    // Each button is a child of the side panel, with a 32-pixel minimum height.
    auto button = [&](const QString &objectName, const QString &text) {
        auto *b = new QPushButton(text, widget);
        b->setObjectName(objectName);
        b->setMinimumHeight(32);
        return b;
    };
    restoreBtn = button(QStringLiteral("restoreBtn"), tr("Restore"));
    restoreBtn->setDefault(true);
    restoreBtn->setAutoDefault(true);
    deleteBtn = button(QStringLiteral("deleteBtn"), tr("Delete"));
    deleteAllBtn = button(QStringLiteral("deleteAllBtn"), tr("Delete all"));
    label = new QLabel(tr("TextLabel"), widget);
    label->setObjectName(QStringLiteral("label"));
    label->setMinimumHeight(60);
    // The folder is what the user looks for here: in the dialog's own
    // text colour and size.
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    closeBtn = button(QStringLiteral("closeBtn"), tr("Skip"));

    verticalLayout->addWidget(restoreBtn);
    verticalLayout->addWidget(deleteBtn);
    verticalLayout->addWidget(deleteAllBtn);
    verticalLayout->addWidget(label);
    // The expanding spacer pushes Skip to the bottom of the panel.
    verticalLayout->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));
    verticalLayout->addWidget(closeBtn);
}

QString ProjectRestoreForm::selectedFile() const
{
    // Joins the folder with the current row's name; with no current row, the name part is empty.
    return m_folder + QLatin1Char('/') + listViewFiles->currentIndex().data().toString();
}

void ProjectRestoreForm::deleteSelected()
{
    const QModelIndex current = listViewFiles->currentIndex();
    if (!current.isValid())
        return;
    const QString path = selectedFile();
    // A file still in use by a running editor stays on disk, but its row leaves the list either
    // way.
    if (!Project::isAutosaveInUse(path))
        QFile::remove(path);
    m_model->removeRow(current.row());
    // Checks the buttons again after the removal; once the list is empty, no row is current and
    // both turn off.
    updateButtons();
}

void ProjectRestoreForm::deleteAll()
{
    // Works from the files given at construction, so files already deleted one by one are tried
    // again, and QFile::remove simply fails for them.
    for (const QFileInfo &file : qAsConst(m_files)) {
        // An editor started since the list was made may have taken a file.
        if (!Project::isAutosaveInUse(file.absoluteFilePath()))
            QFile::remove(file.absoluteFilePath());
    }
    // Closes the dialog as a skip, leaving nothing to restore.
    reject();
}

void ProjectRestoreForm::updateButtons()
{
    const bool any = listViewFiles->currentIndex().isValid();
    restoreBtn->setEnabled(any);
    deleteBtn->setEnabled(any);
}
