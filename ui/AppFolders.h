#pragma once

#include "content/SafePath.h"

#include <QString>

namespace kb {

// Where the program reads and writes. The program folder (the executable, its pictures and
// shipped pages) is only ever read: an installed or packaged copy cannot be written. What
// the program keeps goes to the user's folders. Every folder ends in "/".
struct AppFolders {
    QString program; // read-only
    QString data;    // audio, article pages, refreshed pages ("resources/..." as the server names them)
    QString cache;   // the catalogue and refresh lists, unfinished downloads
    QString config;  // preferences
    QString state;   // what the program remembers of the learner's use: window, positions, scores

    // The desktop's folders for this user: ~/.local/share/kestrin-box/, ~/.cache/kestrin-box/,
    // ~/.config/kestrin-box/ and ~/.local/state/kestrin-box/ unless the XDG variables say
    // otherwise.
    static AppFolders forUser(const QString& programFolder);
    // Everything the program keeps under one folder (--data-dir): a portable copy, or a test.
    static AppFolders under(const QString& programFolder, const QString& root);

    // Makes the folders the program writes to; false when one cannot be made.
    bool makeWritableFolders() const;

    // A page by its path relative to either folder: a refreshed copy in the data folder wins
    // over the one shipped with the program.
    QString page(const QString& relative) const;
    // Where a downloaded audio file is stored, and where an earlier version of the program
    // kept it beside itself (still played, never moved or changed).
    QString audio(const QString& fileName) const;
    QString audioFromEarlierVersion(const QString& fileName) const;
    // Where downloads wait until they are complete.
    QString unfinishedDownloads() const;
    // A path in the data or the cache folder as the writers take it: they follow no symbolic
    // link below the folder.
    PathBelow inData(const QString& path) const;
    PathBelow inCache(const QString& path) const;
};

} // namespace kb
