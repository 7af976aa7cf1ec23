// Program entry: reads the command line, sets up the application object and the services
// the main window is given, and runs until the main window closes.
#include "audio/AudioPlayer.h"
#include "common/Product.h"
#include "common/Error.h"
#include "common/LogLine.h"
#include "common/Version.h"
#include "content/AtomicFileWriter.h"
#include "content/TlsContext.h"
#include "ui/AppSettings.h"
#include "ui/DesktopServices.h"
#include "ui/Utf8Text.h"
#include "ui/ServerAddress.h"
#include "ui/SingleInstance.h"
#include "ui/Translations.h"
#include "ui/HandlerGuard.h"
#include "ui/MainWindow.h"
#include "ui/WindowPlacement.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QUrl>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kUsageError = 2;

struct Options {
    QString serverBase;
    QString caFile; // an extra CA to trust; "" for none
    bool serverGiven = false;
    QString courseFolder; // a course folder to show for this run
    QStringList feeds;    // podcast feeds to show for this run
    QString dataDir;      // empty: the user's standard folders
    QString localAudio;   // a file of the learner's own to play at once
};

int usageError(const QString& message) {
    kb::logLine(message.toStdString());
    std::fputs("Try 'kestrin-box --help'.\n", stderr);
    return kUsageError;
}

// Qt's messages, the program's own from its Qt layers and Qt's, go to the one log: one line
// each, with what came from outside escaped.
void logQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // Some end in a line break, which would only show as an escape.
    kb::logLine(qFormatLogMessage(type, context, text).trimmed().toStdString());
}

const char* helpText() {
    return "Usage: kestrin-box [options] [audio file]\n"
           "Listening practice with articles from a content server, or with an audio file of\n"
           "your own.\n\n"
           "Options:\n"
           "  --server URL     content server base address (http or https)\n"
           "                   default: https://content.kestrinbox.com\n"
           "  --ca-file PEM    also trust the CA certificates in this PEM file for TLS\n"
           "  --course DIR     also show the course in folder DIR (index.txt, articles/, audios/)\n"
           "  --feed URL       also show the podcast feed at URL (http or https) for this run;\n"
           "                   may be given more than once\n"
           "  --data-dir DIR   keep downloads, pages, lists, settings and state under DIR instead\n"
           "                   of ~/.local/share, ~/.cache, ~/.config and ~/.local/state (a portable\n"
           "                   copy)\n"
           "  --help           show this help and exit\n"
           "  --version        show the program version and exit\n";
}

// Returns the exit status when the program should stop right away, or -1 to go on.
int parseCommandLine(int argc, char** argv, Options& options) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption server(QStringLiteral("server"), {}, QStringLiteral("URL"));
    const QCommandLineOption caFile(QStringLiteral("ca-file"), {}, QStringLiteral("PEM"));
    const QCommandLineOption dataDir(QStringLiteral("data-dir"), {}, QStringLiteral("DIR"));
    const QCommandLineOption course(QStringLiteral("course"), {}, QStringLiteral("DIR"));
    const QCommandLineOption feed(QStringLiteral("feed"), {}, QStringLiteral("URL"));
    const QCommandLineOption help(QStringLiteral("help"));
    const QCommandLineOption version(QStringLiteral("version"));
    parser.addOptions({server, caFile, course, feed, dataDir, help, version});
    if (!parser.parse(args))
        return usageError(parser.errorText());
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1)
        return usageError(QStringLiteral("unexpected argument '%1'").arg(files.at(1)));
    if (!files.isEmpty()) {
        if (!QFileInfo(files.first()).isFile())
            return usageError(QStringLiteral("cannot find the audio file '%1'").arg(files.first()));
        options.localAudio = QFileInfo(files.first()).absoluteFilePath();
    }
    if (parser.isSet(help)) {
        std::fputs(helpText(), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("%s\n", std::string(kb::kVersion).c_str());
        return 0;
    }

    options.serverBase = kb::toQString(kb::kDefaultServerBase);
    if (parser.isSet(server)) {
        const QString text = parser.value(server);
        const std::optional<QString> base = kb::serverBaseFrom(text);
        if (!base)
            return usageError(
                QStringLiteral("'%1' is not a valid server address; give an http or https address "
                               "such as https://content.example.com")
                    .arg(text));
        options.serverBase = *base;
        options.serverGiven = true;
    }
    if (parser.isSet(course)) {
        const QFileInfo folder(parser.value(course));
        if (!folder.isDir() ||
            !QFileInfo(QDir(folder.filePath()).filePath(QStringLiteral("index.txt"))).isFile())
            return usageError(
                QStringLiteral("'%1' is not a course folder: it has no index.txt").arg(parser.value(course)));
        options.courseFolder = folder.absoluteFilePath();
    }
    for (const QString& address : parser.values(feed)) {
        const QUrl url(address.trimmed(), QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
            return usageError(
                QStringLiteral("'%1' is not a podcast feed address; give an http or https address")
                    .arg(address));
        options.feeds << address.trimmed();
    }
    if (parser.isSet(dataDir)) {
        options.dataDir = parser.value(dataDir);
        if (options.dataDir.isEmpty())
            return usageError(QStringLiteral("--data-dir needs a folder"));
    }
    if (parser.isSet(caFile)) {
        const QFileInfo info(parser.value(caFile));
        if (!info.isFile() || !info.isReadable())
            return usageError(QStringLiteral("cannot read the CA file '%1'").arg(parser.value(caFile)));
        options.caFile = info.absoluteFilePath();
        // Checked now, so that a bad file is a usage error and not a window that cannot connect.
        try {
            kb::TlsContext::create(options.caFile.toStdString());
        } catch (const kb::Error& e) {
            return usageError(QStringLiteral("cannot use the CA file: %1").arg(QString::fromUtf8(e.what())));
        }
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(logQtMessage);
    Options options;
    if (const int status = parseCommandLine(argc, argv, options); status >= 0)
        return status;

    // The browser panes' helper processes refuse to run as root with their sandbox on.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kestrin-box"));
    QApplication::setApplicationVersion(kb::toQString(kb::kVersion));
    // The id the desktop entry, the icon and the AppStream data share.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.kestrinbox.KestrinBox"));

    kb::installTranslations(app, QDir(QCoreApplication::applicationDirPath()).absolutePath() + u'/');
    kb::DesktopLauncher launcher;
    kb::QtMessagePresenter boxes;
    kb::AppServices services;
    const QString programFolder = QCoreApplication::applicationDirPath();
    services.folders = options.dataDir.isEmpty() ? kb::AppFolders::forUser(programFolder)
                                                 : kb::AppFolders::under(programFolder, options.dataDir);
    if (!services.folders.makeWritableFolders()) {
        boxes.error(
            QCoreApplication::translate("main", "无法创建数据文件夹 \"%1\"").arg(services.folders.data));
        return 1;
    }
    kb::SingleInstance instance(services.folders.data);
    if (!instance.claim())
        return 0; // the copy that runs for this folder comes to the front instead
    // What a write cut short by a crash left behind; no other copy is writing here now.
    kb::removeStaleTemporaryFiles(services.folders.data.toStdString());
    kb::removeStaleTemporaryFiles(services.folders.cache.toStdString());
    // The server and its CA chosen in the settings, unless the command line names them for this run.
    const kb::AppSettings::ServerChoice chosen = kb::AppSettings::serverChoice(services.folders.config);
    if (!options.serverGiven && !chosen.base.isEmpty()) {
        options.serverBase = chosen.base;
        options.serverGiven = true;
        if (options.caFile.isEmpty())
            options.caFile = chosen.caFile;
    }
    try {
        services.tls = kb::TlsContext::create(
            options.caFile.isEmpty() ? std::nullopt
                                     : std::optional<std::filesystem::path>(options.caFile.toStdString()));
    } catch (const kb::Error& e) {
        // Only a CA file from the settings can fail here: the command line's was checked.
        kb::logLine(std::string("CA file from the settings not used: ") + e.what());
        services.tls = kb::TlsContext::create(std::nullopt);
    }
    services.serverBase = options.serverBase;
    services.courseFolder = options.courseFolder;
    services.feeds = options.feeds;
    // The sample course is installed beside the program's data; a server given on the command
    // line is what that run is for.
    if (const QString sample = QDir(programFolder).filePath(QStringLiteral(KB_SAMPLE_COURSE_RELATIVE));
        !options.serverGiven && QFileInfo(sample).isDir())
        services.sampleCourse = QDir::cleanPath(sample);
    services.playerFactory = [] { return std::make_unique<kb::AudioPlayer>(kb::AudioPlayer::defaultSink); };
    services.launcher = &launcher;
    services.boxes = &boxes;

    kb::MainWindow window(services);
    QObject::connect(&instance, &kb::SingleInstance::activationRequested, &window,
                     [&window] { kb::bringToFront(window); });
    window.show();
    if (!options.localAudio.isEmpty())
        kb::runGuarded(boxes, [&] { window.openLocalAudio(options.localAudio); });
    return app.exec();
}
