// The catalogue in the window: a 100 000-line one and the largest the body cap lets through
// (about 1.5 million short lines, of which the tree takes the first 100 000 nodes), shown
// through the window's own path (the loader's message), with the UI thread's stalls and the
// memory it costs; a start with the largest kept from the last run; what reading alone costs;
// the field splitter's throughput on catalogue lines.
//
// Every pass runs in a fresh process (the bench runs itself again with the pass's name), so a
// pass's peak RSS is its own and not one an earlier pass left behind. Rows give the median of
// the passes and their spread (min–max).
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

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>

#include <malloc.h>

using namespace kb;
using namespace kb::bench;

namespace {

constexpr int kCategories = 100;
constexpr int kSubCategories = 9;
constexpr int kArticles = 110; // 100 × (1 + 9 × (1 + 110)) = 100 000 lines
constexpr int kPasses = 3;
constexpr double kShownGoalSeconds = 0.5;
constexpr int kSettleMs = 3000;
// The stalls are sampled a little past the catalogue's arrival: the tree's first paint.
constexpr int kAfterShownMs = 200;
constexpr int kShownBoundMs = 60000;
// A pass still running then has hung.
constexpr std::chrono::seconds kPassLimit{180};
// How long a start without a catalogue is watched, for what a start costs by itself.
constexpr int kStartWithoutCatalogueMs = 1500;
constexpr double kSplitSeconds = 1.0;
constexpr double kKiB = 1024.0;
// Where the measurement starts: the server's list is stored as UTF-8 with a byte-order mark.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
// Nothing listens on port 9 here: the window's threads fail at once and wait.
const char* const kNowhere = "http://127.0.0.1:9";
// What a pass is told instead of a file when a start has no kept catalogue.
const std::string kNoFile = "-";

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

// The kernel copies the file, so the pass's process never holds its bytes.
void placeFile(const std::filesystem::path& from, const QString& to) {
    std::filesystem::copy_file(from, to.toStdString(), std::filesystem::copy_options::overwrite_existing);
}

// ---- The passes, each in a process of its own. They print their figures for the bench.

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

void printWindowFigures(double seconds, MainWindow& window, double rssBeforeKiB, const StallMeter& stalls) {
    printFigure("seconds", seconds);
    printFigure("peak_growth_kib", double(peakRssKiB()) - rssBeforeKiB);
    printFigure("kept_growth_kib", double(residentKiB()) - rssBeforeKiB);
    printFigure("nodes", countNodes(*window.findChild<QTreeView*>(QStringLiteral("catalogueTree"))->model()));
    stalls.figures().print();
}

// A window that has settled gets the catalogue from the loader.
void arrivalPass(const std::filesystem::path& file) {
    BenchWindowEnv env(QString::fromLatin1(kNowhere));
    auto window = env.makeWindow();
    window->show();
    spinEvents(kSettleMs);
    placeFile(file, env.folders().cache + QLatin1String(CatalogueLoader::kCatalogueFile));
    StallMeter stalls;
    const double rssBeforeKiB = double(residentKiB());
    resetPeakRss();
    QElapsedTimer clock;
    clock.start();
    stalls.start();
    // What the window does when the loader says the catalogue is in.
    window->findChild<CatalogueController*>(QStringLiteral("catalogueController"))->showCatalogue();
    const double seconds = waitUntilShown(*window, clock);
    stalls.stop();
    printWindowFigures(seconds, *window, rssBeforeKiB, stalls);
}

// A window starts with the catalogue kept from the last run, or without one; timed from its
// construction.
void startPass(const std::string& keptFile) {
    BenchWindowEnv env(QString::fromLatin1(kNowhere));
    const bool kept = keptFile != kNoFile;
    if (kept)
        placeFile(keptFile, env.folders().data + QLatin1String(CatalogueLoader::kCatalogueFile));
    StallMeter stalls;
    const double rssBeforeKiB = double(residentKiB());
    resetPeakRss();
    QElapsedTimer clock;
    clock.start();
    auto window = env.makeWindow();
    window->show();
    stalls.start();
    double seconds = 0;
    if (kept)
        seconds = waitUntilShown(*window, clock);
    else
        spinEvents(kStartWithoutCatalogueMs);
    stalls.stop();
    printWindowFigures(seconds, *window, rssBeforeKiB, stalls);
}

// The file without the window: what reading, decoding and splitting cost, and what the tree
// value holds once the text is gone (the allocator's free pages handed back first).
void readingPass(const std::filesystem::path& file) {
    malloc_trim(0);
    const double rssBeforeKiB = double(residentKiB());
    const auto start = std::chrono::steady_clock::now();
    const Catalogue catalogue = readCatalogue(readListText(file), kVersion);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    malloc_trim(0);
    const int nodes = catalogue.tree.size();
    printFigure("seconds", seconds);
    printFigure("nodes", nodes);
    printFigure("bytes_per_node", (double(residentKiB()) - rssBeforeKiB) * kKiB / std::max(nodes, 1));
}

// ---- The bench: runs the passes and makes the rows.

// The figures of kPasses passes in fresh processes; why one failed, when one did.
struct Passes {
    std::vector<FreshRun> runs;
    std::string failure;

    std::vector<double> values(const std::string& name) const {
        std::vector<double> out;
        for (const FreshRun& run : runs)
            out.push_back(run.figure(name));
        return out;
    }
};

Passes runPasses(const std::string& mode, const std::string& file) {
    Passes passes;
    for (int i = 0; i < kPasses && passes.failure.empty(); ++i) {
        passes.runs.push_back(runFresh({mode, file}, kPassLimit));
        if (!passes.runs.back().failure.empty())
            passes.failure =
                "pass " + std::to_string(i + 1) + " of " + mode + ": " + passes.runs.back().failure;
    }
    if (passes.failure.empty()) {
        const std::vector<double> nodes = passes.values("nodes");
        if (std::adjacent_find(nodes.begin(), nodes.end(), std::not_equal_to<>()) != nodes.end())
            passes.failure = "the passes of " + mode + " showed different trees";
    }
    return passes;
}

std::vector<StallMeter::Figures> stallFigures(const Passes& passes) {
    std::vector<StallMeter::Figures> out;
    for (const FreshRun& run : passes.runs)
        out.push_back(StallMeter::Figures::of(run));
    return out;
}

void reportStalls(const std::string& what, const Passes& passes) {
    const std::string figure = what + ": UI-thread stalls while it loads (5 ms timer lateness; medians of " +
                               std::to_string(kPasses) + " passes, each a fresh process, and their min–max)";
    const std::string goal = StallMeter::goal() + ", in every pass";
    const std::vector<StallMeter::Figures> figures = stallFigures(passes);
    const auto each = [&](double StallMeter::Figures::*field) {
        std::vector<double> values;
        for (const StallMeter::Figures& f : figures)
            values.push_back(f.*field);
        return values;
    };
    const bool met = std::all_of(figures.begin(), figures.end(), [](const auto& f) { return f.meetsGoal(); });
    const std::vector<double> longest = each(&StallMeter::Figures::longestMs);
    printRow(figure,
             "p50 / p99 / max " + medianAndRange(each(&StallMeter::Figures::p50Ms), 1, "") + " / " +
                 medianAndRange(each(&StallMeter::Figures::p99Ms), 1, "") + " / " +
                 medianAndRange(longest, 1, "") + " ms; stalls > " + fixed(StallMeter::kLongStallMs, 0) +
                 " ms: " + medianAndRange(each(&StallMeter::Figures::longStallMsWorstMinute), 0, "") +
                 " ms in the worst minute, longest " + medianAndRange(longest, 1, "") + " ms",
             goal, met);
}

void reportTime(const std::string& what, const Passes& passes, bool hasGoal) {
    const std::vector<double> seconds = passes.values("seconds");
    const double s = median(seconds);
    printRow(what + ": time until shown (median of " + std::to_string(kPasses) +
                 " passes, each a fresh process, and their min–max; " +
                 std::to_string(int(passes.runs.front().figure("nodes"))) + " nodes)",
             medianAndRange(seconds, 3, " s"),
             hasGoal ? "≤ " + fixed(kShownGoalSeconds, 1) + " s (median)" : "(reported)",
             hasGoal ? std::optional<bool>(s <= kShownGoalSeconds) : std::nullopt);
}

void measureReading(const std::string& label, const std::filesystem::path& file) {
    const std::string figure = label +
                               ": reading alone, as the reading thread does it (readListText + "
                               "readCatalogue) / the tree value's bytes per node (median of " +
                               std::to_string(kPasses) + " passes, each a fresh process, and their min–max)";
    const Passes passes = runPasses("--reading", file.string());
    if (!passes.failure.empty()) {
        printUnmeasuredRow(figure, passes.failure, "(reported)");
        return;
    }
    printRow(figure,
             medianAndRange(passes.values("seconds"), 3, " s") + " / " +
                 medianAndRange(passes.values("bytes_per_node"), 0, " bytes") + " (" +
                 std::to_string(int(passes.runs.front().figure("nodes"))) + " nodes)",
             "(reported)", std::nullopt);
}

void measureArrival(const std::string& label, const std::filesystem::path& file) {
    const Passes passes = runPasses("--arrival", file.string());
    if (!passes.failure.empty()) {
        printUnmeasuredRow(label + ": time until shown, stalls and memory while it loads", passes.failure,
                           "≤ 0.5 s; " + StallMeter::goal());
        return;
    }
    reportTime(label, passes, true);
    reportStalls(label, passes);
    std::vector<double> peakMiB;
    for (const double kib : passes.values("peak_growth_kib"))
        peakMiB.push_back(kib / kKiB);
    std::vector<double> keptPerNode;
    for (const FreshRun& run : passes.runs)
        keptPerNode.push_back(run.figure("kept_growth_kib") * kKiB / std::max(run.figure("nodes"), 1.0));
    printRow(label +
                 ": memory while it loads, fresh process each (peak RSS growth / RSS kept per node "
                 "shown; median of " +
                 std::to_string(kPasses) + " passes and their min–max)",
             medianAndRange(peakMiB, 1, " MiB") + " / " + medianAndRange(keptPerNode, 0, " bytes"),
             "(reported)", std::nullopt);
}

void measureStart(const std::string& label, const std::filesystem::path& keptFile) {
    const Passes with = runPasses("--start", keptFile.string());
    const Passes without = runPasses("--start", kNoFile);
    const std::string failure = !with.failure.empty() ? with.failure : without.failure;
    if (!failure.empty()) {
        printUnmeasuredRow(label + ": time until shown, stalls and memory", failure, StallMeter::goal());
        return;
    }
    reportTime(label, with, false);
    reportStalls(label, with);
    std::vector<double> withMiB;
    for (const double kib : with.values("peak_growth_kib"))
        withMiB.push_back(kib / kKiB);
    std::vector<double> withoutMiB;
    for (const double kib : without.values("peak_growth_kib"))
        withoutMiB.push_back(kib / kKiB);
    printRow(label +
                 ": peak RSS growth over a start without a catalogue (each start a fresh process, its "
                 "growth from before the window; medians of " +
                 std::to_string(kPasses) + " each, and their min–max)",
             fixed(std::max(0.0, median(withMiB) - median(withoutMiB)), 1) + " MiB (" +
                 medianAndRange(withMiB, 1, " MiB") + " with, " + medianAndRange(withoutMiB, 1, " MiB") +
                 " without)",
             "(reported)", std::nullopt);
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

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

// One pass, in the process the bench started for it.
int runPass(int argc, char** argv) {
    const std::string mode = argv[1];
    try {
        if (mode == "--reading") {
            readingPass(argv[2]);
            return 0;
        }
        prepareGuiEnvironment();
        QApplication app(argc, argv);
        if (mode == "--arrival")
            arrivalPass(argv[2]);
        else
            startPass(argv[2]);
    } catch (const std::exception& e) {
        std::cerr << "catalogue bench, " << mode << " " << argv[2] << ": " << e.what() << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && (std::strcmp(argv[1], "--reading") == 0 || std::strcmp(argv[1], "--arrival") == 0 ||
                      std::strcmp(argv[1], "--start") == 0))
        return runPass(argc, argv);
    try {
        const std::string usual = catalogueBytes();
        const std::string largest = largestCatalogueBytes();
        const std::string usualLabel = "catalogue of " + std::to_string(countLines(usual)) + " lines";
        const std::string largestLabel = "largest catalogue within the " +
                                         std::to_string(MemorySink::kPageMaxBytes / MemorySink::kMiB) +
                                         " MiB cap (" + std::to_string(countLines(largest)) + " lines)";
        ScratchDir dir;
        const auto usualFile = dir.path() / "usual.txt";
        const auto largestFile = dir.path() / "largest.txt";
        writeFile(usualFile, usual);
        writeFile(largestFile, largest);
        measureReading(usualLabel, usualFile);
        measureReading(largestLabel, largestFile);
        measureArrival(usualLabel, usualFile);
        measureArrival(largestLabel, largestFile);
        measureStart("start with the " + largestLabel + " kept (timed from the window's construction)",
                     largestFile);
        measureSplitter(usual);
    } catch (const std::exception& e) {
        std::cerr << "catalogue bench: " << e.what() << "\n";
        return 1;
    }
    return exitStatus();
}
