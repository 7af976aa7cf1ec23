/*
 * Keeps the course folders and feeds in use this run, alongside the two lists the learner chose;
 * those lists are written to AppSettings whenever they change. The sources in use are built from
 * the settings at construction, folders first. add and remove update the remembered lists and the
 * in-use list together, and emit changed when the in-use list changes. Sources are told apart by
 * key, a hash of kind and address.
 */
#include "ui/CourseSources.h"

#include "ui/AppSettings.h"

#include <QDir>

namespace kb {

CourseSources::CourseSources(AppSettings& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_folders(settings.courseFolders())
    , m_feeds(settings.podcastFeeds()) {
    for (const QString& path : std::as_const(m_folders))
        m_sources.push_back({CourseSource::Kind::Folder, path});
    for (const QString& url : std::as_const(m_feeds))
        m_sources.push_back({CourseSource::Kind::Feed, url});
}

const CourseSource* CourseSources::find(const QString& key) const {
    // A linear search that hashes each source's address again on every call.
    for (const CourseSource& source : m_sources)
        if (source.key() == key)
            return &source;
    return nullptr;
}

void CourseSources::addFolder(const QString& path, bool remember) {
    add({CourseSource::Kind::Folder, QDir(path).absolutePath()}, remember);
}

void CourseSources::addFeed(const QString& url, bool remember) {
    add({CourseSource::Kind::Feed, url.trimmed()}, remember);
}

void CourseSources::add(const CourseSource& source, bool rememberIt) {
    QStringList& chosen = source.kind == CourseSource::Kind::Folder ? m_folders : m_feeds;
    // Remembering and showing are handled separately: a source already in use, such as one added
    // for this run only, can still be remembered, and then changed is not emitted.
    if (rememberIt && !chosen.contains(source.address)) {
        chosen << source.address;
        remember();
    }
    // Duplicates are found by kind and address, so the same folder given twice is shown once.
    if (m_sources.contains(source))
        return;
    m_sources.push_back(source);
    emit changed();
}

void CourseSources::remove(const QString& key) {
    const CourseSource* source = find(key);
    if (!source)
        return;
    // The address is dropped from both lists, whatever its kind.
    m_folders.removeAll(source->address);
    m_feeds.removeAll(source->address);
    remember();
    // Removal comes after the lines above because source points into m_sources.
    m_sources.removeIf([&](const CourseSource& s) { return s.key() == key; });
    emit changed();
}

void CourseSources::setChosen(const QStringList& folders, const QStringList& feeds) {
    // Copies are iterated because remove edits m_folders and m_feeds during the loop.
    for (const QString& gone : QStringList(m_folders))
        if (!folders.contains(gone))
            remove(CourseSource{CourseSource::Kind::Folder, gone}.key());
    for (const QString& gone : QStringList(m_feeds))
        if (!feeds.contains(gone))
            remove(CourseSource{CourseSource::Kind::Feed, gone}.key());
    for (const QString& folder : folders)
        addFolder(folder);
    for (const QString& feed : feeds)
        addFeed(feed);
}

void CourseSources::remember() {
    m_settings.setCourseFolders(m_folders);
    m_settings.setPodcastFeeds(m_feeds);
}

void CourseSources::useSampleCourse(const QString& path) {
    // The path is made absolute here so that isSampleCourse compares it with the same form
    // addFolder stores.
    m_samplePath = QDir(path).absolutePath();
    addFolder(m_samplePath, false);
}

} // namespace kb
