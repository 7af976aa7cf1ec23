/*
 * Builds the catalogue heading and a tree view over a CatalogueModel, and keeps the view's state
 * across catalogue updates. The view stays disabled until showCatalogue gives it a tree. Before
 * that, showServerUnreachable and a single-shot timer keep the model's placeholder counting down
 * to the next attempt. A model reset forgets open branches and the current row, so showCatalogue
 * records them first and finds each one again in the new tree. Double-clicks, Enter and
 * right-clicks on articles become articleChosen and articleMenuRequested; on branches and the
 * placeholder this panel emits nothing.
 */
#include "ui/CataloguePanel.h"

#include "content/CatalogueTree.h"
#include "ui/CatalogueModel.h"
#include "ui/PanelHeading.h"

#include <string>

#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace kb {

namespace {

constexpr int kTreeIndent = 19;
constexpr int kMsPerSecond = 1000;

} // namespace

CataloguePanel::CataloguePanel(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("cataloguePanel"));
    m_heading = panelHeading(tr("课程目录"), this);
    m_heading->setObjectName(QStringLiteral("catalogueHeading"));
    m_model = new CatalogueModel(this);
    m_catalogueTree = new QTreeView(this);
    m_catalogueTree->setObjectName(QStringLiteral("catalogueTree"));
    m_catalogueTree->setAccessibleName(tr("课程目录"));
    m_catalogueTree->setFrameShape(QFrame::NoFrame);
    m_catalogueTree->setIndentation(kTreeIndent);
    m_catalogueTree->setHeaderHidden(true);
    // Every row is one line of text: the view need not measure them one by one.
    m_catalogueTree->setUniformRowHeights(true);
    m_catalogueTree->setModel(m_model);
    // It stays disabled until showCatalogue enables it.
    m_catalogueTree->setEnabled(false);
    // The filter sees Enter before the view handles it; see eventFilter.
    m_catalogueTree->installEventFilter(this);
    m_catalogueTree->setToolTip(tr("双击或按 Enter 打开文章，右键可删除已下载的音频"));
    m_catalogueTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_catalogueTree, &QTreeView::doubleClicked, this,
            [this](const QModelIndex& index) { choose(index); });
    // The view's expanded and collapsed signals keep m_openNodes in step with what is open, keyed
    // by node number.
    connect(m_catalogueTree, &QTreeView::expanded, this,
            [this](const QModelIndex& index) { m_openNodes.insert(m_model->nodeAt(index)); });
    connect(m_catalogueTree, &QTreeView::collapsed, this,
            [this](const QModelIndex& index) { m_openNodes.erase(m_model->nodeAt(index)); });
    connect(m_catalogueTree, &QTreeView::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = m_catalogueTree->indexAt(at);
        const std::optional<ArticleRef> article = m_model->articleAt(index);
        if (!article)
            return;
        // The right-clicked article becomes current first, so currentArticle and currentTitle
        // describe it while its menu is up.
        m_catalogueTree->setCurrentIndex(index);
        // The click point is in viewport coordinates; it is mapped to global coordinates for a
        // popup menu.
        emit articleMenuRequested(*article, m_catalogueTree->viewport()->mapToGlobal(at));
    });

    m_retryTick = new QTimer(this);
    // Single-shot: showRetryCountdown restarts it for each next whole second.
    m_retryTick->setSingleShot(true);
    connect(m_retryTick, &QTimer::timeout, this, [this] { showRetryCountdown(); });

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    column->addWidget(m_heading);
    column->addWidget(m_catalogueTree, 1);
}

void CataloguePanel::showCatalogue(std::shared_ptr<const CatalogueTree> tree) {
    // A catalogue replaces the placeholder row, so the countdown stops and the placeholder text is
    // cleared.
    m_retryTick->stop();
    m_model->setPlaceholder({});
    // The old tree and the current node are read before the reset, which invalidates every index
    // the view holds.
    const std::shared_ptr<const CatalogueTree> old = m_model->tree();
    const int chosen = m_model->nodeAt(m_catalogueTree->currentIndex());
    // setExpanded below adds each branch back to m_openNodes through the expanded signal, so the
    // swap empties the set first.
    std::unordered_set<int> open;
    open.swap(m_openNodes); // a reset closes every branch without saying so
    m_model->setTree(tree);
    // Each look-up is a search in the new tree's index, so this costs what was open, not what
    // the catalogue holds.
    for (const int node : open)
        if (const auto same = tree->samePlace(*old, node))
            m_catalogueTree->setExpanded(m_model->indexOf(*same), true);
    // Nodes with no counterpart in the new tree are skipped. On the first catalogue nothing was
    // open and the placeholder's node is -1, so old, which is null then, is never dereferenced.
    if (chosen >= 0)
        if (const auto same = tree->samePlace(*old, chosen))
            m_catalogueTree->setCurrentIndex(m_model->indexOf(*same));
    m_catalogueTree->setEnabled(true);
}

void CataloguePanel::showServerUnreachable(std::chrono::milliseconds retryIn) {
    if (m_model->tree())
        return; // a catalogue is shown: the tree has no placeholder
    // The deadline is kept rather than a count, so each tick works out the seconds left from the
    // clock.
    m_nextAttempt = QDeadlineTimer(retryIn);
    showRetryCountdown();
}

void CataloguePanel::showRetryCountdown() {
    const qint64 leftMs = m_nextAttempt.remainingTime();
    if (leftMs <= 0) {
        // The next attempt is under way.
        m_retryTick->stop();
        // An empty placeholder makes the model show its loading text.
        m_model->setPlaceholder({});
        return;
    }
    // Rounded up, and told again when the count goes down: "0 秒后" would be wrong while shown.
    const qint64 seconds = (leftMs + kMsPerSecond - 1) / kMsPerSecond;
    m_model->setPlaceholder(tr("连不上课程服务器，%1 秒后重试").arg(seconds));
    // The timer fires when the count drops to the next whole second. With 2300 ms left, seconds is
    // 3 and the wait is 2300 - 2000 = 300 ms; then 2000 ms remain and 2 is shown. With 1000 ms
    // left the wait is the full 1000 ms, after which leftMs reaches 0 and the loading text takes
    // over.
    m_retryTick->start(int(leftMs - (seconds - 1) * kMsPerSecond));
}

void CataloguePanel::markDownloaded(std::function<bool(const ArticleRef&)> isDownloaded) {
    m_model->setDownloaded(std::move(isDownloaded));
    // Only the rows on screen are asked again: no walk over the catalogue.
    m_catalogueTree->viewport()->update();
}

std::optional<ArticleRef> CataloguePanel::currentArticle() const {
    return m_model->articleAt(m_catalogueTree->currentIndex());
}

QString CataloguePanel::currentTitle() const {
    // This is the display role of the current index: the node's caption, or an empty string when
    // nothing is current.
    return m_catalogueTree->currentIndex().data().toString();
}

QString CataloguePanel::currentCoursePath() const {
    QStringList branches;
    // Walks from the current row's parent up to the top, prepending each caption, so the outermost
    // branch comes first; a top-level row gives an empty string.
    for (QModelIndex up = m_catalogueTree->currentIndex().parent(); up.isValid(); up = up.parent())
        branches.prepend(up.data().toString());
    return branches.join(QStringLiteral(" / "));
}

bool CataloguePanel::selectArticle(const ArticleRef& article) {
    const std::shared_ptr<const CatalogueTree>& tree = m_model->tree();
    // With no tree yet, or an article the catalogue lacks, nothing is selected.
    const std::optional<int> found = tree ? tree->findArticle(article.text()) : std::nullopt;
    if (!found)
        return false;
    // Every branch from the article's parent up to the top is expanded, so the row is visible for
    // scrollTo; each one is also recorded in m_openNodes through the expanded signal.
    for (int up = tree->parent(*found); up != CatalogueTree::kTopLevel; up = tree->parent(up))
        m_catalogueTree->setExpanded(m_model->indexOf(up), true);
    const QModelIndex index = m_model->indexOf(*found);
    m_catalogueTree->setCurrentIndex(index);
    m_catalogueTree->scrollTo(index);
    return true;
}

void CataloguePanel::choose(const QModelIndex& index) {
    if (const std::optional<ArticleRef> article = m_model->articleAt(index))
        emit articleChosen(*article);
}

bool CataloguePanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_catalogueTree && event->type() == QEvent::KeyPress) {
        const auto key = static_cast<QKeyEvent*>(event)->key();
        // Enter is taken only on an article; on a branch or the placeholder it goes on to the
        // view's own handling.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && currentArticle()) {
            choose(m_catalogueTree->currentIndex());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace kb
