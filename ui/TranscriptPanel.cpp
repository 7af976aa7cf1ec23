/*
 * Builds the sentence list panel: a heading, a caption with a hide-text button, and a tree view
 * over a TranscriptModel it owns. Clicks, double-clicks and Enter on the view go through
 * runGuarded to the sentence controller, which plays or repeats sentences. The controller's
 * currentSentenceChanged comes back to followSentence, which moves the chosen row. The two toggles
 * write through to the settings at once. The text and card columns are shown or hidden again
 * whenever the sentences, the audio or the sent marks change.
 */
#include "ui/TranscriptPanel.h"

#include "ui/AppSettings.h"
#include "ui/HandlerGuard.h"
#include "ui/PanelHeading.h"
#include "ui/PlainLabel.h"
#include "ui/SentenceController.h"
#include "ui/TranscriptModel.h"
#include "ui/WrappedTextDelegate.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace kb {

namespace {
constexpr int kBarMargin = 4;
} // namespace

TranscriptPanel::TranscriptPanel(SentenceController& sentences, AppSettings& settings,
                                 MessagePresenter& boxes, QWidget* parent)
    : QWidget(parent)
    , m_sentences(sentences)
    , m_settings(settings)
    , m_boxes(boxes) {
    setObjectName(QStringLiteral("transcriptPanel"));
    m_model = new TranscriptModel(sentences, settings, this);

    m_show = new QAction(tr("句子列表"), this);
    m_show->setObjectName(QStringLiteral("actionTranscriptPanel"));
    m_show->setCheckable(true);
    // Both toggles take their remembered state before their toggled signals are connected, so
    // setting them here does not write the settings again.
    m_show->setChecked(settings.transcriptShown());
    m_show->setToolTip(tr("在文章旁列出每一句"));
    connect(m_show, &QAction::toggled, this, [this](bool on) { m_settings.setTranscriptShown(on); });
    m_hideText = new QAction(tr("隐藏原文"), this);
    m_hideText->setObjectName(QStringLiteral("hideTextAction"));
    m_hideText->setCheckable(true);
    m_hideText->setChecked(settings.transcriptTextHidden());
    m_hideText->setToolTip(tr("只显示每句的时间：先听，再看原文"));
    connect(m_hideText, &QAction::toggled, this, [this](bool on) {
        m_settings.setTranscriptTextHidden(on);
        showTextColumn();
    });

    QLabel* heading = panelHeading(tr("句子列表"), this);
    heading->setObjectName(QStringLiteral("transcriptHeading"));
    m_caption = plainLabel(this);
    m_caption->setObjectName(QStringLiteral("transcriptCaption"));
    m_caption->setWordWrap(true);
    auto* hideText = new QToolButton(this);
    hideText->setObjectName(QStringLiteral("hideTextButton"));
    hideText->setDefaultAction(m_hideText);

    m_list = new QTreeView(this);
    m_list->setObjectName(QStringLiteral("transcriptList"));
    m_list->setAccessibleName(tr("句子列表"));
    m_list->setModel(m_model);
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setAllColumnsShowFocus(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setWordWrap(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Only the text column wraps through the delegate. The other columns are sized to their
    // contents, and the text column stretches over the remaining width.
    m_list->setItemDelegateForColumn(TranscriptModel::TextColumn, new WrappedTextDelegate(*m_list));
    QHeaderView* header = m_list->header();
    header->hide();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(TranscriptModel::TextColumn, QHeaderView::Stretch);
    // The filter lets Enter play the current row; see eventFilter.
    m_list->installEventFilter(this);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QTreeView::customContextMenuRequested, this, &TranscriptPanel::showRowMenu);
    // Focus given to the panel goes to the list, so keyboard use starts there.
    setFocusProxy(m_list);

    // A zero-interval single-shot timer that every width change of the text column restarts. Many
    // resizes within one pass of the event loop therefore yield a single re-layout of the rows
    // after them.
    m_relayout.setSingleShot(true);
    m_relayout.setInterval(0);
    connect(&m_relayout, &QTimer::timeout, m_list, &QTreeView::doItemsLayout);
    connect(header, &QHeaderView::sectionResized, this, [this](int column) {
        if (column == TranscriptModel::TextColumn)
            m_relayout.start();
    });
    connect(m_list, &QTreeView::clicked, this,
            [this](const QModelIndex& index) { runGuarded(m_boxes, [&] { rowClicked(index); }); });
    connect(m_list, &QTreeView::doubleClicked, this,
            [this](const QModelIndex& index) { runGuarded(m_boxes, [&] { rowDoubleClicked(index); }); });
    connect(&sentences, &SentenceController::currentSentenceChanged, this, &TranscriptPanel::followSentence);
    // A new sentence list may have or lack a transcript, and that decides whether hiding the text
    // applies.
    connect(&sentences, &SentenceController::sentencesChanged, this, &TranscriptPanel::showTextColumn);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(kBarMargin, kBarMargin, kBarMargin, kBarMargin);
    bar->addWidget(m_caption, 1);
    bar->addWidget(hideText, 0, Qt::AlignTop);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(heading);
    column->addLayout(bar);
    column->addWidget(m_list, 1);
    // Both columns are set once at start-up, from the saved toggle and from the model as it
    // stands.
    showTextColumn();
    showCardColumn();
}

void TranscriptPanel::setAudio(const QString& audioPath, const QString& title, const QString& coursePath) {
    m_model->setAudio(audioPath, title, coursePath);
    // Another file has other sent marks, so the card column's visibility is checked again.
    showCardColumn();
}

void TranscriptPanel::star(int index) {
    m_model->setHard(index, true);
}

void TranscriptPanel::reloadSent() {
    m_model->reloadSent();
    showCardColumn();
}

void TranscriptPanel::showRowMenu(const QPoint& at) {
    const QModelIndex index = m_list->indexAt(at);
    if (!index.isValid())
        return;
    // Each menu deletes itself when closed. The row is captured by value, so the request names the
    // row under the cursor when the menu opened. Qt gives a scroll area's context-menu point in
    // viewport coordinates, hence the mapping from the viewport.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("transcriptRowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const int row = index.row();
    QAction* send = menu->addAction(tr("发送到 Anki"));
    send->setObjectName(QStringLiteral("actionRowToAnki"));
    connect(send, &QAction::triggered, this, [this, row] { emit sendToAnkiRequested(row); });
    menu->popup(m_list->viewport()->mapToGlobal(at));
}

void TranscriptPanel::setCaption(const QString& text) {
    m_caption->setText(text);
}

void TranscriptPanel::reloadScores() {
    m_model->reloadScores();
}

void TranscriptPanel::showCardColumn() {
    m_list->setColumnHidden(TranscriptModel::CardColumn, !m_model->anySent());
}

void TranscriptPanel::showTextColumn() {
    // Sentences found in the pauses have no text to give away, only their numbers.
    m_list->setColumnHidden(TranscriptModel::TextColumn,
                            m_hideText->isChecked() && m_sentences.hasTranscript());
}

void TranscriptPanel::followSentence(int index) {
    // Between sentences the one just heard stays chosen.
    if (index < 0 || index >= m_model->rowCount())
        return;
    // The time column stands for the row; with all columns showing focus, the whole row is marked.
    const QModelIndex row = m_model->index(index, TranscriptModel::TimeColumn);
    // The tree view finds a row's place by measuring every row between it and the rows in
    // view: the old row is let go while it is in view, and the new one chosen once it is.
    m_list->selectionModel()->clear();
    m_list->scrollTo(row);
    m_list->setCurrentIndex(row);
}

void TranscriptPanel::rowClicked(const QModelIndex& index) {
    // A click on the star column toggles the star and plays nothing; a click on any other column
    // plays the row.
    if (index.column() == TranscriptModel::StarColumn)
        m_model->setHard(index.row(), !m_model->isHard(index.row()));
    else
        m_sentences.playSentence(index.row());
}

void TranscriptPanel::rowDoubleClicked(const QModelIndex& index) {
    // The click before it played the sentence; the star only toggles.
    if (index.column() != TranscriptModel::StarColumn)
        m_sentences.repeatSentence(index.row());
}

bool TranscriptPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return and Enter play the current row only when there is one, and the key is consumed so
        // the view does not handle it as well. Other keys pass on unchanged.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && m_list->currentIndex().isValid()) {
            runGuarded(m_boxes, [this] { m_sentences.playSentence(m_list->currentIndex().row()); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kb
