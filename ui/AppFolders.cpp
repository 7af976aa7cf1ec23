/*
 * Works out the program's folders as absolute, cleaned paths ending in '/', either from the
 * desktop's per-user locations or under one root. File paths are then built by joining one of
 * these folders with a relative name. Only data, cache, config and state are ever created.
 */
#include "ui/AppFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace kb {

namespace {

const QLatin1String kProgramName("kestrin-box");
const QLatin1String kAudioFolder("resources/audios/");

// A relative path is taken from the working directory and cleaned of "." and "..", so "box/../x"
// becomes "<cwd>/x/". A result of "/" already ends in a slash and is kept as it is.
QString withSlash(const QString& path) {
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    return clean.endsWith(u'/') ? clean : clean + u'/';
}

QString userFolder(QStandardPaths::StandardLocation location) {
    return withSlash(QStandardPaths::writableLocation(location) + u'/' + kProgramName);
}

// Qt before 6.7 has no name for the XDG state folder.
QString stateFolder() {
    // An unset, empty or relative value falls back to ~/.local/state.
    const QString given = qEnvironmentVariable("XDG_STATE_HOME");
    const QString base =
        QDir::isAbsolutePath(given) ? given : QDir::homePath() + QStringLiteral("/.local/state");
    return withSlash(base + u'/' + kProgramName);
}

} // namespace

AppFolders AppFolders::forUser(const QString& programFolder) {
    return {withSlash(programFolder), userFolder(QStandardPaths::GenericDataLocation),
            userFolder(QStandardPaths::GenericCacheLocation),
            userFolder(QStandardPaths::GenericConfigLocation), stateFolder()};
}

AppFolders AppFolders::under(const QString& programFolder, const QString& root) {
    const QString base = withSlash(root);
    return {withSlash(programFolder), base + QStringLiteral("data/"), base + QStringLiteral("cache/"),
            base + QStringLiteral("config/"), base + QStringLiteral("state/")};
}

bool AppFolders::makeWritableFolders() const {
    // Stops at the first folder that cannot be made; mkpath also succeeds for a folder that
    // already exists. The program folder is never made.
    for (const QString& folder : {data, cache, config, state})
        if (!QDir().mkpath(folder))
            return false;
    return true;
}

QString AppFolders::page(const QString& relative) const {
    const QString refreshed = data + relative;
    // Only a regular file counts as refreshed; a missing path or a folder falls back to the copy
    // shipped with the program.
    return QFileInfo(refreshed).isFile() ? refreshed : program + relative;
}

QString AppFolders::audio(const QString& fileName) const {
    return data + kAudioFolder + fileName;
}

QString AppFolders::unfinishedDownloads() const {
    // Joined without a trailing slash, unlike the folders themselves.
    return cache + QStringLiteral("downloads");
}

PathBelow AppFolders::inData(const QString& path) const {
    return {data.toStdString(), path.toStdString()};
}

PathBelow AppFolders::inCache(const QString& path) const {
    return {cache.toStdString(), path.toStdString()};
}

QString AppFolders::audioFromEarlierVersion(const QString& fileName) const {
    return program + kAudioFolder + fileName;
}

} // namespace kb
