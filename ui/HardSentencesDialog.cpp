/*
 * Shows every starred sentence in a flat four-column list and emits requests back to the main
 * window. refresh reads the stars from the settings into m_shown and adds one row for each, in the
 * same order, so a row's index is also its index in m_shown. The Anki button relies on that to
 * turn the selected rows into sentences. Activating a row emits the audio path and start time,
 * which are stored in the row's file column under the two data roles.
 */
#include "ui/HardSentencesDialog.h"

#include "audio/TimeFormat.h"
#include "ui/AppSettings.h"
#include "ui/PlainLabel.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kb {

namespace {

// Both roles are set on the file column, and the activation handler reads them back from there.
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
    // ColumnCount is the enum's last member, so the list has four columns.
    m_list->setColumnCount(ColumnCount);
    m_list->setHeaderLabels({tr("文件"), tr("时间"), tr("句子"), QStringLiteral("Anki")});
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setRootIsDecorated(false);
    m_list->setWordWrap(true);
    // Rows differ in height because long sentences wrap in the text column.
    m_list->setUniformRowHeights(false);
    m_list->header()->resizeSection(FileColumn, kFileColumnWidth);
    m_list->header()->setSectionResizeMode(TimeColumn, QHeaderView::ResizeToContents);
    m_list->header()->setSectionResizeMode(TextColumn, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(CardColumn, QHeaderView::ResizeToContents);
    // Only the text column stretches, so the Anki column keeps the width of its tick.
    m_list->header()->setStretchLastSection(false);
    // The path and start time come from the row's data roles, not from its texts: the file column
    // shows only the base name.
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
    QPushButton* send = buttons->addButton(tr("发送到 Anki"), QDialogButtonBox::ActionRole);
    send->setObjectName(QStringLiteral("hardSentencesToAnki"));
    send->setToolTip(tr("把选中的难句（没有选中时是全部）做成 Anki 卡片"));
    connect(send, &QPushButton::clicked, this, [this] {
        QList<AppSettings::HardSentence> chosen;
        // Rows are checked by their index, which matches m_shown because refresh adds exactly one
        // row per entry, in order. With nothing selected every shown sentence is sent; with an
        // empty list an empty list is sent.
        for (int row = 0; row < m_list->topLevelItemCount(); ++row)
            if (m_list->topLevelItem(row)->isSelected())
                chosen << m_shown.at(row);
        emit sendToAnkiRequested(chosen.isEmpty() ? m_shown : chosen);
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(m_empty);
    layout->addWidget(hint);
    layout->addWidget(buttons);
}

// The list is emptied and rebuilt from the settings each time, so stars added or removed since the
// last refresh show up.
void HardSentencesDialog::refresh() {
    m_list->clear();
    m_shown = m_settings.allHardSentences();
    QList<QTreeWidgetItem*> items;
    items.reserve(m_shown.size());
    // The set of sentences sent to Anki is read again only when the file changes from the row
    // before. The list is meant to come grouped by file; if it does not, the set is just read more
    // often and the ticks come out the same.
    QString sentFile;
    QSet<int> sent;
    // A sentence without text is shown by its 1-based number: index 0 reads "第 1 句".
    for (const AppSettings::HardSentence& s : std::as_const(m_shown)) {
        if (s.audioPath != sentFile) {
            sentFile = s.audioPath;
            sent = m_settings.sentToAnki(s.audioPath);
        }
        // Texts are shown as plain text: an item never reads markup.
        auto* item = new QTreeWidgetItem({QFileInfo(s.audioPath).completeBaseName(),
                                          QString::fromStdString(formatClock(s.startMs)),
                                          s.text.isEmpty() ? tr("第 %1 句").arg(s.index + 1) : s.text});
        // The full path is in the tooltip, since the column shows only the name without its
        // extensions.
        item->setToolTip(FileColumn, plainToolTip(s.audioPath));
        item->setData(FileColumn, kPathRole, s.audioPath);
        item->setData(FileColumn, kStartRole, s.startMs);
        // index is the sentence's place in its own file, the same number the Anki set holds.
        if (sent.contains(s.index)) {
            item->setText(CardColumn, QStringLiteral("✓"));
            item->setToolTip(CardColumn, tr("已发送到 Anki"));
        }
        // A star whose audio file is gone stays listed, but its row is disabled.
        if (!QFileInfo::exists(s.audioPath))
            item->setDisabled(true);
        items << item;
    }
    m_list->addTopLevelItems(items);
    // The hint for an empty book shows only when there are no stars at all.
    m_empty->setVisible(items.isEmpty());
}

} // namespace kb
