/*
 * A dialog that asks for a media link, extra player options and a network cache time, and
 * remembers recent links between uses. The constructor takes the stored links and cache time out
 * of the context's parameters. The destructor writes them back, putting the link passed to
 * rememberOpened first and dropping older copies of it. mrl and vlcParameters give the caller the
 * link and the option list built from the fields.
 */
#include "sources/openlinkform.h"

#include "utils/workcontext.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Fixed heights, in pixels, of the fields and the buttons.
constexpr int FieldHeight = 32;
constexpr int ButtonHeight = 46;

QLabel *fieldLabel(const char *name, const QString &text)
{
    auto *label = new QLabel(text);
    label->setObjectName(QLatin1String(name));
    label->setFixedHeight(FieldHeight);
    return label;
}

QComboBox *editableBox(const char *name)
{
    auto *box = new QComboBox;
    box->setObjectName(QLatin1String(name));
    box->setEditable(true);
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setFixedHeight(FieldHeight);
    // A link is kept as typed: the box adds nothing to its own list.
    box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

} // namespace

// The key under which the cache time is kept in the context's parameters.
const QString OpenLinkForm::CachingKey = QStringLiteral("NETWORK-CACHING");

QString OpenLinkForm::historyKey(int position)
{
    // Position 0 holds the newest link: LATEST_MRL_0, then LATEST_MRL_1 and so on.
    return QStringLiteral("LATEST_MRL_%1").arg(position);
}

OpenLinkForm::OpenLinkForm(WorkContext *context, QWidget *parent)
    : QDialog(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("OpenLinkForm"));
    setWindowTitle(tr("Media source"));
    resize(435, 217);
    buildWidgets();

    // Keys are taken, not read, so the destructor's write is the only copy left; positions missing
    // from storage are skipped.
    for (int n = 0; n < HistorySize; ++n) {
        const QString key = historyKey(n);
        if (m_context->parameters.contains(key))
            m_history.insert(n, m_context->parameters.take(key));
    }
    comboBoxLink->addItems(m_history.values());
    // The newest link is offered selected: typing replaces it, as a user
    // who types a new link expects, instead of being appended to it.
    comboBoxLink->lineEdit()->selectAll();
    if (m_context->parameters.contains(CachingKey))
        spinBoxNetworkCaching->setValue(m_context->parameters.value(CachingKey).toInt());
}

OpenLinkForm::~OpenLinkForm()
{
    // A link typed and then cancelled was never opened: it is not kept.
    QStringList links;
    // The opened link goes first and any older copy of it is skipped: history a, b, c with b
    // opened gives b, a, c.
    if (!m_opened.isEmpty())
        links << m_opened;
    for (const QString &old : qAsConst(m_history)) {
        if (old != m_opened)
            links << old;
    }
    // At most HistorySize links are kept; the oldest ones fall off.
    for (int n = 0; n < links.size() && n < HistorySize; ++n)
        m_context->parameters.insert(historyKey(n), links.at(n));
    // The cache time is kept even when the dialog is cancelled.
    m_context->parameters.insert(CachingKey, QString::number(spinBoxNetworkCaching->value()));
}

void OpenLinkForm::buildWidgets()
{
    comboBoxLink = editableBox("comboBoxLink");
    comboBoxParams = editableBox("comboBoxParams");
    spinBoxNetworkCaching = new QSpinBox;
    spinBoxNetworkCaching->setObjectName(QStringLiteral("spinBoxNetworkCaching"));
    // 300 to 10000 ms in steps of 100, 1000 by default.
    spinBoxNetworkCaching->setRange(300, 10000);
    spinBoxNetworkCaching->setSingleStep(100);
    spinBoxNetworkCaching->setValue(1000);
    spinBoxNetworkCaching->setSuffix(tr(", msec"));
    spinBoxNetworkCaching->setFixedHeight(FieldHeight);

    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->addRow(fieldLabel("label", tr("Link (MRL):")), comboBoxLink);
    form->addRow(fieldLabel("label_2", tr("VLC parameters:")), comboBoxParams);
    form->addRow(fieldLabel("label_3", tr("Network cache:")), spinBoxNetworkCaching);

    pushButtonSave = new QPushButton(tr("Add"));
    pushButtonSave->setObjectName(QStringLiteral("pushButtonSave"));
    pushButtonSave->setDefault(true);
    pushButtonSave->setFixedHeight(ButtonHeight);
    pushButtonCancel = new QPushButton(tr("Cancel"));
    pushButtonCancel->setObjectName(QStringLiteral("pushButtonCancel"));
    pushButtonCancel->setFixedHeight(ButtonHeight);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addWidget(pushButtonSave);
    buttons->addWidget(pushButtonCancel);

    auto *page = new QVBoxLayout(this);
    page->addLayout(form);
    page->addStretch();
    page->addLayout(buttons);

    connect(pushButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(pushButtonSave, &QPushButton::clicked, this, &QDialog::accept);
}

QString OpenLinkForm::mrl() const
{
    return comboBoxLink->currentText();
}

void OpenLinkForm::rememberOpened()
{
    // Only a link passed here goes first in the history; without this call the history is written
    // back in its old order.
    m_opened = mrl();
}

QStringList OpenLinkForm::vlcParameters() const
{
    // The cache option is always present: a cache of 1500 gives ":network-caching=1500".
    QStringList parameters{QStringLiteral(":network-caching=%1").arg(spinBoxNetworkCaching->value())};
    // No typed options are no option: an empty one would be stored with the
    // project, dropped by the next load, and the reopened project would then
    // differ from its file.
    const QString typed = comboBoxParams->currentText().trimmed();
    if (!typed.isEmpty())
        parameters << typed;
    return parameters;
}
