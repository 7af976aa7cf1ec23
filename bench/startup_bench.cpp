// Start-up: from starting the program (the binary as laid out in the build folder, a process of
// its own, a fresh data folder, the demo course folder, a server on a closed port so that no
// network is waited on) until its catalogue tree with rows and its first page have both reached
// the window; against the floor, a bare main window with a tree of a few rows beside one web
// view showing the same first page, until the same. Both tell that event through one class
// (FirstShownReport), in one line on standard error (the program when KB_REPORT_FIRST_PAINT is
// set); the time runs from just before the start to that line's arrival, and the process's peak
// resident size is read at that moment. Seven starts of each, taken in turn.
#include "bench/BenchSupport.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

using namespace kb::bench;

namespace {

constexpr int kRuns = 7;
constexpr int kShownBoundMs = 60000;
constexpr int kEndBoundMs = 10000;
constexpr int kGonePollMs = 10;
constexpr double kTimeGoal = 1.1;
constexpr double kMemoryGoal = 1.05;
constexpr double kKiBPerMiB = 1024.0;
constexpr double kNsPerMs = 1e6;

struct Launch {
    QString label;
    QString program;
    QStringList arguments;
    QProcessEnvironment environment;
    // What the line saying "shown" holds, before the process's own count of milliseconds.
    QByteArray marker;
    // A fresh data folder for each start.
    bool ownDataDir = false;
};

struct Start {
    double ms = 0;      // from just before the start until the line arrived
    double ownMs = -1;  // the process's own count since the kernel started it
    double peakKiB = 0; // VmHWM of the process then
};

// A "Name:   123 kB" figure of /proc/<pid>/status, in KiB; 0 when it is not there.
double statusKiB(pid_t pid, std::string_view field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0)
            return std::stod(line.substr(field.size()));
    return 0;
}

// The fields of /proc/<pid>/stat after the process's name (which is in brackets and may hold
// spaces and brackets itself): the state first, then the parent. Empty when the process is gone.
std::istringstream statAfterName(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
        return std::istringstream();
    return std::istringstream(line.substr(line.rfind(')') + 2));
}

std::multimap<pid_t, pid_t> childrenByParent() {
    std::multimap<pid_t, pid_t> children;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const pid_t pid = name.toInt(&isPid);
        if (!isPid)
            continue;
        std::istringstream fields = statAfterName(pid);
        std::string state;
        pid_t parent = 0;
        if (fields >> state >> parent)
            children.emplace(parent, pid);
    }
    return children;
}

std::vector<pid_t> descendants(pid_t root) {
    const std::multimap<pid_t, pid_t> children = childrenByParent();
    std::vector<pid_t> found;
    std::vector<pid_t> open{root};
    while (!open.empty()) {
        const pid_t pid = open.back();
        open.pop_back();
        for (auto [it, end] = children.equal_range(pid); it != end; ++it) {
            found.push_back(it->second);
            open.push_back(it->second);
        }
    }
    return found;
}

// A helper that has ended but is not reaped yet (its parent is gone) counts as ended.
bool running(pid_t pid) {
    std::istringstream fields = statAfterName(pid);
    std::string state;
    return fields >> state && state != "Z" && state != "X";
}

// The helpers outlive the process briefly; the next start should not share the machine with them.
void waitUntilGone(const std::vector<pid_t>& pids) {
    QElapsedTimer clock;
    clock.start();
    while (std::any_of(pids.begin(), pids.end(), running) && clock.elapsed() < kEndBoundMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(kGonePollMs));
}

Start startOnce(const Launch& launch) {
    std::optional<ScratchDir> dataDir;
    QStringList arguments = launch.arguments;
    if (launch.ownDataDir) {
        dataDir.emplace();
        arguments << QStringLiteral("--data-dir") << QString::fromStdString(dataDir->path().string());
    }
    QProcess process;
    process.setProcessEnvironment(launch.environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setReadChannel(QProcess::StandardError);
    QElapsedTimer clock;
    clock.start();
    process.start(launch.program, arguments);
    if (!process.waitForStarted(kShownBoundMs))
        throw std::runtime_error("cannot start " + launch.program.toStdString());
    const pid_t pid = static_cast<pid_t>(process.processId());
    std::optional<Start> start;
    std::vector<pid_t> helpers;
    QByteArray pending;
    while (!start && clock.elapsed() < kShownBoundMs && process.state() != QProcess::NotRunning) {
        if (!process.waitForReadyRead(static_cast<int>(std::max<qint64>(1, kShownBoundMs - clock.elapsed()))))
            continue;
        const double arrivedMs = static_cast<double>(clock.nsecsElapsed()) / kNsPerMs;
        pending += process.readAllStandardError();
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            const qsizetype at = line.indexOf(launch.marker);
            if (at < 0 || start) {
                std::cerr << "  " << line.toStdString() << "\n";
                continue;
            }
            start = Start{arrivedMs, line.mid(at + launch.marker.size()).trimmed().toDouble(),
                          statusKiB(pid, "VmHWM:")};
            helpers = descendants(pid);
        }
    }
    process.terminate();
    if (!process.waitForFinished(kEndBoundMs)) {
        process.kill();
        process.waitForFinished(kEndBoundMs);
    }
    pending += process.readAllStandardError();
    for (const QByteArray& line : pending.split('\n'))
        if (!line.isEmpty())
            std::cerr << "  " << line.toStdString() << "\n";
    waitUntilGone(helpers);
    if (!start)
        throw std::runtime_error(launch.label.toStdString() + " did not say it was shown within " +
                                 std::to_string(kShownBoundMs / 1000) + " s");
    std::cerr << launch.label.toStdString() << ": " << fixed(start->ms, 0) << " ms (own " << start->ownMs
              << " ms), VmHWM " << fixed(start->peakKiB / kKiBPerMiB, 1) << " MiB\n";
    return *start;
}

std::string mib(double kib) {
    return fixed(kib / kKiBPerMiB, 1) + " MiB";
}

std::vector<double> field(const std::vector<Start>& starts, double Start::*member) {
    std::vector<double> values;
    for (const Start& start : starts)
        values.push_back(start.*member);
    return values;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    try {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const QString source = QStringLiteral(KB_SOURCE_DIR);
        Launch program{QStringLiteral("program"),
                       QStringLiteral(KB_PROGRAM_PATH),
                       {QStringLiteral("--course"), source + QStringLiteral("/demo/course"),
                        QStringLiteral("--server"), QStringLiteral("http://127.0.0.1:9")},
                       environment,
                       "shown ",
                       true};
        program.environment.insert(QStringLiteral("KB_REPORT_FIRST_PAINT"), QStringLiteral("1"));
        const Launch floor{QStringLiteral("floor"),
                           QStringLiteral(KB_FLOOR_PATH),
                           {source + QStringLiteral("/data/resources/pages/commands/indexloading.html")},
                           environment,
                           "shown ",
                           false};
        // Untimed: the first starts read the libraries and fonts from disk.
        startOnce(program);
        startOnce(floor);
        std::vector<Start> programStarts;
        std::vector<Start> floorStarts;
        for (int i = 0; i < kRuns; ++i) {
            programStarts.push_back(startOnce(program));
            floorStarts.push_back(startOnce(floor));
        }
        const double programMs = median(field(programStarts, &Start::ms));
        const double floorMs = median(field(floorStarts, &Start::ms));
        const std::string runs = std::to_string(kRuns);
        printRow(
            "start-up until the tree with its rows and the first page are both painted, the same event on "
            "both sides: the program (as built, its own process, a fresh data folder, the demo course "
            "folder, a server on a closed port) against a bare window with a tree and the same page, "
            "each in a process of its own (median of " +
                runs + " each, alternated, " +
                environment.value(QStringLiteral("QT_QPA_PLATFORM")).toStdString() + ")",
            fixed(programMs, 0) + " ms vs " + fixed(floorMs, 0) + " ms: " + fixed(programMs / floorMs, 2) +
                "× (their own clocks: " + fixed(median(field(programStarts, &Start::ownMs)), 0) + " / " +
                fixed(median(field(floorStarts, &Start::ownMs)), 0) + " ms)",
            "≤ 1.1× the bare window", programMs <= kTimeGoal * floorMs);
        const double programKiB = median(field(programStarts, &Start::peakKiB));
        const double floorKiB = median(field(floorStarts, &Start::peakKiB));
        printRow("start-up: peak RSS of the process at that same moment (VmHWM), the program against the "
                 "bare window (median of " +
                     runs + " each)",
                 mib(programKiB) + " vs " + mib(floorKiB) + ": " + fixed(programKiB / floorKiB, 2) + "×",
                 "≤ 1.05× the bare window", programKiB <= kMemoryGoal * floorKiB);
    } catch (const std::exception& e) {
        std::cerr << "start-up bench: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
