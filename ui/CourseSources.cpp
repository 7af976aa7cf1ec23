#include "ui/CourseSources.h"

#include "ui/AppSettings.h"

#include <QDir>

namespace kb {

CourseSources::CourseSources(AppSettings& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_remembered(settings.courseFolders()) {
    for (const QString& path : std::as_const(m_remembered))
        m_sources.push_back({CourseSource::Kind::Folder, path});
}

const CourseSource* CourseSources::find(const QString& key) const {
    for (const CourseSource& source : m_sources)
        if (source.key() == key)
            return &source;
    return nullptr;
}

void CourseSources::addFolder(const QString& path, bool remember) {
    const CourseSource source{CourseSource::Kind::Folder, QDir(path).absolutePath()};
    if (remember && !m_remembered.contains(source.address)) {
        m_remembered << source.address;
        m_settings.setCourseFolders(m_remembered);
    }
    if (m_sources.contains(source))
        return;
    m_sources.push_back(source);
    emit changed();
}

void CourseSources::remove(const QString& key) {
    const CourseSource* source = find(key);
    if (!source)
        return;
    m_remembered.removeAll(source->address);
    m_settings.setCourseFolders(m_remembered);
    m_sources.removeIf([&](const CourseSource& s) { return s.key() == key; });
    emit changed();
}

void CourseSources::setChosenFolders(const QStringList& folders) {
    for (const QString& gone : QStringList(m_remembered))
        if (!folders.contains(gone))
            remove(CourseSource{CourseSource::Kind::Folder, gone}.key());
    for (const QString& folder : folders)
        addFolder(folder);
}

void CourseSources::useSampleCourse(const QString& path) {
    m_samplePath = QDir(path).absolutePath();
    addFolder(m_samplePath, false);
}

} // namespace kb
