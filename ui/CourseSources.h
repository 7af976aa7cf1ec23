#pragma once

#include "ui/CourseSource.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace kb {

class AppSettings;

// The course folders and podcast feeds the program reads beside its content server: the ones
// the learner chose (remembered), a folder given on the command line for this run, and the
// sample course when there is nothing else to practise with.
class CourseSources : public QObject {
    Q_OBJECT
public:
    CourseSources(AppSettings& settings, QObject* parent = nullptr);

    const QList<CourseSource>& sources() const { return m_sources; }
    // The source with this key, or null.
    const CourseSource* find(const QString& key) const;
    // Adds a folder (made absolute); remembered for later runs unless it is for this run only.
    // Nothing happens for one already there.
    void addFolder(const QString& path, bool remember = true);
    // Adds a podcast feed by its address (http or https); remembered for later runs unless it
    // is for this run only.
    void addFeed(const QString& url, bool remember = true);
    // Forgets a folder or feed the learner chose.
    void remove(const QString& key);
    // The learner chose no course source of their own.
    bool hasLearnersOwn() const { return !m_folders.isEmpty() || !m_feeds.isEmpty(); }
    // The folders and feeds the learner chose, remembered for later runs.
    const QStringList& chosenFolders() const { return m_folders; }
    const QStringList& chosenFeeds() const { return m_feeds; }
    // Makes the chosen folders and feeds these, adding and removing what differs.
    void setChosen(const QStringList& folders, const QStringList& feeds);
    // The sample course at path is shown for this run.
    void useSampleCourse(const QString& path);
    bool isSampleCourse(const CourseSource& source) const { return source.address == m_samplePath; }

signals:
    void changed();

private:
    AppSettings& m_settings;
    QList<CourseSource> m_sources;
    void add(const CourseSource& source, bool remember);
    void remember();

    QStringList m_folders;
    QStringList m_feeds;
    QString m_samplePath;
};

} // namespace kb
