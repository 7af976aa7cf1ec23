#pragma once

#include <QCryptographicHash>
#include <QFileInfo>
#include <QString>

namespace kb {

// A course the program reads besides the content server: a course folder, or (later) a feed.
// Its key marks its articles in the catalogue and the state file (ArticleRef::source), so it
// must stay the same for the same place from run to run.
struct CourseSource {
    enum class Kind { Folder };
    static constexpr int kKeyHexChars = 12;

    Kind kind = Kind::Folder;
    // The folder's absolute path.
    QString address;

    QString key() const {
        return QStringLiteral("f") + QString::fromLatin1(QCryptographicHash::hash(address.toUtf8(),
                                                                                  QCryptographicHash::Sha1)
                                                             .toHex()
                                                             .left(kKeyHexChars));
    }
    // What its branch in the catalogue is called.
    QString caption() const { return QFileInfo(address).fileName(); }
    bool operator==(const CourseSource&) const = default;
};

} // namespace kb
