// The catalogue in the window: a 100 000-line one and the largest the body cap lets through
// (about 1.5 million short lines, of which the tree takes the first 100 000 nodes), shown
// through the window's own path (the loader's message), with the UI thread's stalls and the
// memory it costs; a start with the largest kept from the last run; what reading alone costs;
// the field splitter's throughput on catalogue lines.
#include "bench/BenchSupport.h"
#include "bench/BenchWindow.h"
#include "bench/StallMeter.h"
#include "common/Version.h"
#include "content/Catalogue.h"
#include "content/CatalogueLoader.h"
#include "content/FieldList.h"
#include "content/MemorySink.h"
#include "content/TextLines.h"
#include "ui/CatalogueController.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QTreeView>

#include <iostream>
#include <memory>

#include <malloc.h>

using namespace kb;
using namespace kb::bench;

namespace {

constexpr int kCategories = 100;
constexpr int kSubCategories = 9;
constexpr int kArticles = 110; // 100 × (1 + 9 × (1 + 110)) = 100 000 lines
constexpr int kRepeats = 3;
constexpr double kShownGoalSeconds = 0.5;
constexpr double kStallGoalMs = 50;
constexpr int kSettleMs = 3000;
// The stalls are sampled a little past the catalogue's arrival: the tree's first paint.
constexpr int kAfterShownMs = 200;
constexpr int kShownBoundMs = 60000;
// How long a start without a catalogue is watched, for what a start costs by itself.
constexpr int kStartWithoutCatalogueMs = 1500;
constexpr double kSplitSeconds = 1.0;
constexpr double kKiB = 1024.0;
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

// As many lines as the body cap allows: the shortest articles there are, a four-letter id and
// a one-letter caption, under one category and sub-category.
std::string largestCatalogueBytes() {
    constexpr int kIdLetters = 4;
    constexpr int kIdBase = 36;
    constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out(kUtf8Mark);
    out += "0|1|日常英语\r\n1|1|0|问候与介绍\r\n";
    for (int n = 0;; ++n) {
        std::string line = "2|";
        for (int i = 0, rest = n; i < kIdLetters; ++i, rest /= kIdBase)
            line += kDigits[std::size_t(rest % kIdBase)];
        line += "||";
        line += kDigits[std::size_t(kIdBase / 2 + n % (kIdBase / 2))];
        line += "|\n";
        if (out.size() + line.size() > MemorySink::kPageMaxBytes)
            return out;
        out += line;
    }
}

int countLines(const std::string& bytes) {
    int lines = 0;
    forEachLine(bytes, [&](std::string_view) {
        ++lines;
        return true;
    });
    return lines;
}

int countNodes(const QAbstractItemModel& model, const QModelIndex& parent = {}) {
    const int rows = model.rowCount(parent);
    int count = rows;
    for (int row = 0; row < rows; ++row)
        count += countNodes(model, model.index(row, 0, parent));
    return count;
}

void writeFile(const QString& path, const std::string& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
        throw std::runtime_error("cannot write " + path.toStdString());
}

// One arrival of the catalogue, timed from the loader's message until the tree is painted.
struct Pass {
    double seconds = 0;
    std::uint64_t peakGrowthKiB = 0;
    std::uint64_t keptGrowthKiB = 0;
    int nodes = 0;
};

// Runs the window's event loop until its catalogue is shown, painting the tree then, and a
// little longer for the stall meter; returns the seconds on clock at the paint.
double waitUntilShown(MainWindow& window, const QElapsedTimer& clock) {
    auto& catalogue = *window.findChild<CatalogueController*>(QStringLiteral("catalogueController"));
    auto& tree = *window.findChild<QTreeView*>(QStringLiteral("catalogueTree"));
    QEventLoop loop;
    double seconds = -1;
    QObject::connect(&catalogue, &CatalogueController::catalogueShown, &loop, [&] {
        // Shown means painted: the tree draws its first screenful now, not at some later pass.
        tree.repaint();
        seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        QTimer::singleShot(kAfterShownMs, &loop, &QEventLoop::quit);
    });
    QTimer::singleShot(kShownBoundMs, &loop, &QEventLoop::quit);
    loop.exec();
    if (seconds < 0)
        throw std::runtime_error("the catalogue was not shown");
    return seconds;
}

void finishPass(Pass& pass, MainWindow& window, std::uint64_t rssBeforeKiB) {
    pass.peakGrowthKiB = peakRssKiB() - rssBeforeKiB;
    pass.keptGrowthKiB = residentKiB() - rssBeforeKiB;
    pass.nodes = countNodes(*window.findChild<QTreeView*>(QStringLiteral("catalogueTree"))->model());
}

// A window that has settled gets the catalogue from the loader.
Pass arrival(BenchWindowEnv& env, const std::string& bytes, StallMeter& stalls) {
    QFile::remove(env.folders().data + QLatin1String(CatalogueLoader::kCatalogueFile));
    auto window = env.makeWindow();
    window->show();
    spinEvents(kSettleMs);
    writeFile(env.folders().cache + QLatin1String(CatalogueLoader::kCatalogueFile), bytes);
    Pass pass;
    const std::uint64_t rssBeforeKiB = residentKiB();
    resetPeakRss();
    QElapsedTimer clock;
    clock.start();
    stalls.start();
    // What the window does when the loader says the catalogue is in.
    window->findChild<CatalogueController*>(QStringLiteral("catalogueController"))->showCatalogue();
    pass.seconds = waitUntilShown(*window, clock);
    stalls.stop();
    finishPass(pass, *window, rssBeforeKiB);
    window->close();
    return pass;
}

// A window starts with the catalogue kept from the last run, or without one (kept false);
// timed from its construction.
Pass start(BenchWindowEnv& env, StallMeter& stalls, bool kept) {
    const QString keptFile = env.folders().data + QLatin1String(CatalogueLoader::kCatalogueFile);
    const QString aside = keptFile + QStringLiteral(".aside");
    if (!kept)
        QFile::rename(keptFile, aside);
    Pass pass;
    const std::uint64_t rssBeforeKiB = residentKiB();
    resetPeakRss();
    QElapsedTimer clock;
    clock.start();
    auto window = env.makeWindow();
    window->show();
    stalls.start();
    if (kept)
        pass.seconds = waitUntilShown(*window, clock);
    else
        spinEvents(kStartWithoutCatalogueMs);
    stalls.stop();
    finishPass(pass, *window, rssBeforeKiB);
    window->close();
    if (!kept)
        QFile::rename(aside, keptFile);
    return pass;
}

std::string mib(std::uint64_t kib) {
    return fixed(static_cast<double>(kib) / kKiB, 1) + " MiB";
}

std::uint64_t maxPeakKiB(const std::vector<Pass>& passes) {
    std::uint64_t peakKiB = 0;
    for (const Pass& pass : passes)
        peakKiB = std::max(peakKiB, pass.peakGrowthKiB);
    return peakKiB;
}

void reportTimeAndStalls(const std::string& what, const std::vector<Pass>& passes, const StallMeter& stalls,
                         bool timeHasGoal) {
    std::vector<double> seconds;
    for (const Pass& pass : passes)
        seconds.push_back(pass.seconds);
    const double s = median(seconds);
    printRow(what + ": time until shown (median of " + std::to_string(passes.size()) + ", " +
                 std::to_string(passes.front().nodes) + " nodes)",
             fixed(s, 3) + " s", timeHasGoal ? "≤ 0.5 s" : "(reported)",
             timeHasGoal ? std::optional<bool>(s <= kShownGoalSeconds) : std::nullopt);
    const double p99 = percentile(stalls.latenessMs(), 99);
    printRow(what + ": UI-thread stalls while it loads (5 ms timer lateness p50 / p99 / max)",
             stalls.summary(), "p99 ≤ 50 ms", p99 <= kStallGoalMs);
}

void measureArrival(BenchWindowEnv& env, const std::string& label, const std::string& bytes) {
    StallMeter stalls;
    std::vector<Pass> passes;
    std::vector<double> keptKiB;
    for (int i = 0; i < kRepeats; ++i) {
        passes.push_back(arrival(env, bytes, stalls));
        keptKiB.push_back(static_cast<double>(passes.back().keptGrowthKiB));
        if (passes.back().nodes != passes.front().nodes)
            throw std::runtime_error("the passes showed different trees");
    }
    reportTimeAndStalls(label, passes, stalls, true);
    printRow(label + ": memory (peak RSS growth while it loads / RSS kept per node shown, median)",
             mib(maxPeakKiB(passes)) + " / " +
                 fixed(median(keptKiB) * kKiB / std::max(passes.front().nodes, 1), 0) + " bytes",
             "(reported)", std::nullopt);
}

void measureStart(BenchWindowEnv& env, const std::string& label) {
    StallMeter quiet;
    const std::uint64_t withoutKiB = start(env, quiet, false).peakGrowthKiB;
    StallMeter stalls;
    std::vector<Pass> passes;
    for (int i = 0; i < kRepeats; ++i)
        passes.push_back(start(env, stalls, true));
    reportTimeAndStalls(label, passes, stalls, false);
    const std::uint64_t withKiB = maxPeakKiB(passes);
    printRow(label + ": peak RSS growth over a start without a catalogue",
             mib(withKiB > withoutKiB ? withKiB - withoutKiB : 0), "(reported)", std::nullopt);
}

// The same file without the window: what reading, decoding and splitting cost, and what the
// tree value holds once the text is gone (the allocator's free pages handed back first).
void measureReading(const ScratchDir& dir, const std::string& label, const std::string& bytes) {
    const auto path = dir.path() / "catalogue.txt";
    writeFile(QString::fromStdString(path.string()), bytes);
    std::vector<double> seconds;
    std::unique_ptr<Catalogue> catalogue;
    for (int i = 0; i < kRepeats; ++i) {
        catalogue.reset();
        malloc_trim(0);
        const std::uint64_t rssBeforeKiB = residentKiB();
        const auto start = std::chrono::steady_clock::now();
        catalogue = std::make_unique<Catalogue>(readCatalogue(readListText(path), kVersion));
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        malloc_trim(0);
        if (i + 1 == kRepeats) {
            const int nodes = catalogue->tree.size();
            const double bytesPerNode =
                static_cast<double>(residentKiB() - rssBeforeKiB) * kKiB / std::max(nodes, 1);
            printRow(label +
                         ": reading alone, as the reading thread does it (readListText + readCatalogue; "
                         "median of " +
                         std::to_string(kRepeats) + " / the tree value's bytes per node)",
                     fixed(median(seconds), 3) + " s / " + fixed(bytesPerNode, 0) + " bytes (" +
                         std::to_string(nodes) + " nodes)",
                     "(reported)", std::nullopt);
        }
    }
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
        const std::string usual = catalogueBytes();
        const std::string largest = largestCatalogueBytes();
        const std::string usualLabel = "catalogue of " + std::to_string(countLines(usual)) + " lines";
        const std::string largestLabel = "largest catalogue within the " +
                                         std::to_string(MemorySink::kPageMaxBytes / MemorySink::kMiB) +
                                         " MiB cap (" + std::to_string(countLines(largest)) + " lines)";
        ScratchDir dir;
        // Before any window, so that the window's own memory does not blur the tree's.
        measureReading(dir, usualLabel, usual);
        measureReading(dir, largestLabel, largest);
        // Nothing listens on port 9 here: the window's threads fail at once and wait.
        BenchWindowEnv env(QStringLiteral("http://127.0.0.1:9"));
        measureArrival(env, usualLabel, usual);
        measureArrival(env, largestLabel, largest);
        // The last arrival left the largest as the kept catalogue.
        measureStart(env, "start with the " + largestLabel + " kept (timed from the window's construction)");
        measureSplitter(usual);
    } catch (const std::exception& e) {
        std::cerr << "catalogue bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
