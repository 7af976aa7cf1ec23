#include "ui/HardSentencesDialog.h"

#include "audio/TimeFormat.h"
#include "ui/AppSettings.h"
#include "ui/PlainLabel.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kb {

namespace {

constexpr int kPathRole = Qt::UserRole;
constexpr int kStartRole = Qt::UserRole + 1;
const QSize kMinimumSize(640, 360);
constexpr int kFileColumnWidth = 180;

} // namespace

HardSentencesDialog::HardSentencesDialog(const AppSettings& settings, QWidget* parent)
    : QDialog(parent)
    , m_settings(settings) {
    setObjectName(QStringLiteral("hardSentencesDialog"));
    setWindowTitle(tr("难句本"));
    setMinimumSize(kMinimumSize);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("hardSentenceList"));
    m_list->setColumnCount(ColumnCount);
    m_list->setHeaderLabels({tr("文件"), tr("时间"), tr("句子")});
    m_list->setRootIsDecorated(false);
    m_list->setWordWrap(true);
    m_list->setUniformRowHeights(false);
    m_list->header()->resizeSection(FileColumn, kFileColumnWidth);
    m_list->header()->setSectionResizeMode(TimeColumn, QHeaderView::ResizeToContents);
    m_list->header()->setStretchLastSection(true);
    connect(m_list, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        emit sentenceChosen(item->data(FileColumn, kPathRole).toString(),
                            item->data(FileColumn, kStartRole).toLongLong());
    });

    m_empty = plainLabel(this);
    m_empty->setText(tr("还没有标星的难句。在句子列表里点句子前的星号，把难句记下来。"));
    m_empty->setWordWrap(true);
    QLabel* hint = plainLabel(this);
    hint->setText(tr("双击一句，打开它的音频从这句播放。"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(m_empty);
    layout->addWidget(hint);
    layout->addWidget(buttons);
}

void HardSentencesDialog::refresh() {
    m_list->clear();
    const QList<AppSettings::HardSentence> sentences = m_settings.allHardSentences();
    QList<QTreeWidgetItem*> items;
    items.reserve(sentences.size());
    for (const AppSettings::HardSentence& s : sentences) {
        // Texts are shown as plain text: an item never reads markup.
        auto* item = new QTreeWidgetItem({QFileInfo(s.audioPath).completeBaseName(),
                                          QString::fromStdString(formatClock(s.startMs)),
                                          s.text.isEmpty() ? tr("第 %1 句").arg(s.index + 1) : s.text});
        item->setToolTip(FileColumn, s.audioPath);
        item->setData(FileColumn, kPathRole, s.audioPath);
        item->setData(FileColumn, kStartRole, s.startMs);
        if (!QFileInfo::exists(s.audioPath))
            item->setDisabled(true);
        items << item;
    }
    m_list->addTopLevelItems(items);
    m_empty->setVisible(items.isEmpty());
}

} // namespace kb
