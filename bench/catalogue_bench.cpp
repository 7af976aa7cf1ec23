// A 100 000-line catalogue read, split and shown in the window's tree through the window's own
// path (the loader's message), and the field splitter's throughput on catalogue lines.
#include "bench/BenchSupport.h"
#include "bench/BenchWindow.h"
#include "content/Catalogue.h"
#include "content/FieldList.h"
#include "content/TextLines.h"
#include "content/CatalogueLoader.h"
#include "ui/CatalogueController.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTreeWidget>

#include <iostream>

using namespace kb;
using namespace kb::bench;

namespace {

constexpr int kCategories = 100;
constexpr int kSubCategories = 9;
constexpr int kArticles = 110; // 100 × (1 + 9 × (1 + 110)) = 100 000 lines
constexpr int kExpectedNodes = kCategories * (1 + kSubCategories * (1 + kArticles));
constexpr int kRepeats = 3;
constexpr double kGoalSeconds = 0.5;
constexpr int kSettleMs = 3000;
constexpr double kSplitSeconds = 1.0;
// Where the measurement starts: the server's list is stored as UTF-8 with a byte-order mark.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Lines shaped like the ones the content server sends: Chinese captions, English subtitles.
std::string catalogueBytes() {
    std::string out(kUtf8Mark);
    for (int c = 1; c <= kCategories; ++c) {
        out += "0|" + std::to_string(c) + "|日常英语 " + std::to_string(c) + "\r\n";
        for (int s = 1; s <= kSubCategories; ++s) {
            out += "1|" + std::to_string(c * 10 + s) + "|0|问候与介绍 " + std::to_string(s) + "\r\n";
            for (int a = 1; a <= kArticles; ++a) {
                const std::string id =
                    "daily-greet-" + std::to_string(c) + "-" + std::to_string(s) + "-" + std::to_string(a);
                out +=
                    "2|" + id + "|0|认识新同学|Meeting a New Classmate, part " + std::to_string(a) + "\r\n";
            }
        }
    }
    return out;
}

int countItems(const QTreeWidget& tree) {
    int count = 0;
    std::function<void(const QTreeWidgetItem*)> walk = [&](const QTreeWidgetItem* item) {
        ++count;
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i));
    };
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        walk(tree.topLevelItem(i));
    return count;
}

class CountingSink : public CatalogueSink {
public:
    int addNode(int, const std::string&, const std::string&) override { return nodes++; }
    void newerVersionAnnounced(const std::string&) override {}
    int nodes = 0;
};

void measureWindow(BenchWindowEnv& env, const std::string& bytes) {
    auto window = env.makeWindow();
    window->show();
    auto& tree = *window->findChild<QTreeWidget*>(QStringLiteral("catalogueTree"));
    auto& catalogue = *window->findChild<CatalogueController*>(QStringLiteral("catalogueController"));
    spinEvents(kSettleMs);
    const QString listFile = env.folders().cache + QLatin1String(CatalogueLoader::kCatalogueFile);
    std::vector<double> seconds;
    std::string problem;
    for (int i = 0; i < kRepeats && problem.empty(); ++i) {
        QFile f(listFile);
        if (!f.open(QIODevice::WriteOnly) ||
            f.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
            problem = "cannot write the list file";
            break;
        }
        f.close();
        // Every pass starts from an empty tree, as at start-up; removing the last pass's
        // 100 000 items is not what is being measured.
        tree.clear();
        QElapsedTimer clock;
        clock.start();
        // What the window does when the loader says the catalogue is in.
        catalogue.showCatalogue();
        // Shown means painted: the tree draws its first screenful now, not at some later pass.
        tree.repaint();
        seconds.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        if (const int items = countItems(tree); items != kExpectedNodes)
            problem = "tree has " + std::to_string(items) + " items";
    }
    const std::string figure =
        "catalogue of 100 000 lines read, split and shown in the window's tree (median of " +
        std::to_string(kRepeats) + ")";
    if (!problem.empty()) {
        printRow(figure, "failed: " + problem, "≤ 0.5 s", false);
        return;
    }
    const double s = median(seconds);
    printRow(figure, fixed(s, 3) + " s", "≤ 0.5 s", s <= kGoalSeconds);
    window->close();
}

// The same file without the tree: what reading and splitting alone cost.
void measureWithoutTree(const ScratchDir& dir, const std::string& bytes) {
    const auto path = dir.path() / "catalogue.txt";
    {
        QFile f(QString::fromStdString(path.string()));
        f.open(QIODevice::WriteOnly);
        f.write(bytes.data(), qint64(bytes.size()));
    }
    std::vector<double> seconds;
    int nodes = 0;
    for (int i = 0; i < kRepeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        CountingSink sink;
        readCatalogue(readListFile(path), "0.0.0.0", sink);
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        nodes = sink.nodes;
    }
    printRow("… of which reading, decoding and splitting alone (readListFile + readCatalogue, no tree)",
             fixed(median(seconds), 3) + " s (" + std::to_string(nodes) + " nodes)", "(reported)",
             std::nullopt);
}

void measureSplitter(const std::string& bytes) {
    const std::vector<std::string> lines = splitLines(std::string_view(bytes).substr(kUtf8Mark.size()));
    std::size_t lineBytes = 0;
    for (const auto& line : lines)
        lineBytes += line.size();
    FieldList fields;
    std::size_t splitBytes = 0;
    std::size_t fieldCount = 0;
    const auto start = std::chrono::steady_clock::now();
    double elapsed = 0;
    while (elapsed < kSplitSeconds) {
        for (const auto& line : lines) {
            fields.split(line, '|', SplitMode::Strict);
            fieldCount += static_cast<std::size_t>(fields.count());
        }
        splitBytes += lineBytes;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    printRow("field splitter throughput (kb::FieldList, strict, bar-delimited catalogue lines of ~" +
                 std::to_string(lineBytes / lines.size()) + " bytes)",
             fixed(static_cast<double>(splitBytes) / 1e6 / elapsed, 0) + " MB/s (" +
                 fixed(static_cast<double>(fieldCount) / elapsed / 1e6, 1) + " M fields/s)",
             "(reported)", std::nullopt);
}

} // namespace

int main(int argc, char** argv) {
    prepareGuiEnvironment();
    QApplication app(argc, argv);
    try {
        const std::string bytes = catalogueBytes();
        ScratchDir dir;
        // Nothing listens on port 9 here: the window's threads fail at once and wait.
        BenchWindowEnv env(QStringLiteral("http://127.0.0.1:9"));
        measureWindow(env, bytes);
        measureWithoutTree(dir, bytes);
        measureSplitter(bytes);
    } catch (const std::exception& e) {
        std::cerr << "catalogue bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
