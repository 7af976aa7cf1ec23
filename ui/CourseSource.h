#pragma once

#include <QCryptographicHash>
#include <QFileInfo>
#include <QString>
#include <QUrl>

namespace kb {

// A course the program reads besides the content server: a course folder, or a podcast feed.
// Its key marks its articles in the catalogue and the state file (ArticleRef::source), so it
// must stay the same for the same place from run to run.
struct CourseSource {
    enum class Kind { Folder, Feed };
    static constexpr int kKeyHexChars = 12;

    Kind kind = Kind::Folder;
    // The folder's absolute path, or the feed's address.
    QString address;

    QString key() const {
        return QLatin1String(kind == Kind::Folder ? "f" : "p") +
               QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha1)
                                       .toHex()
                                       .left(kKeyHexChars));
    }
    // What its branch in the catalogue is called until it says better (a feed's title).
    QString caption() const {
        return kind == Kind::Folder ? QFileInfo(address).fileName() : QUrl(address).host();
    }
    bool operator==(const CourseSource&) const = default;
};

} // namespace kb
