#pragma once

#include "audio/SpeechModel.h"
#include "ui/AppFolders.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

namespace kb {

class AudioPlayer;
class Launcher;
class MessagePresenter;
class NetworkProxy;
class TlsContext;

// What the main window is given from outside: made once in main(), with recorders for the
// launcher and the message boxes in tests.
struct AppServices {
    AppFolders folders;
    QString serverBase; // content server base address, without a trailing "/"
    // A course folder shown for this run (--course); "" for none.
    QString courseFolder;
    // Podcast feeds shown for this run (--feed).
    QStringList feeds;
    // The sample course shipped with the program, shown when the learner has nothing else to
    // practise with; "" when there is none to offer (a server was given, or none is installed).
    QString sampleCourse;
    // The TLS layer every client uses (system CAs plus the one given with --ca-file).
    std::shared_ptr<const TlsContext> tls;
    // The proxy every client asks at each request; when none is given, the window makes it
    // from the settings.
    std::shared_ptr<NetworkProxy> proxy;
    std::function<std::unique_ptr<AudioPlayer>()> playerFactory;
    // Longest silence of the server within one request before it gives up.
    std::chrono::milliseconds readTimeout{60000};
    // First pause of the background loops after a failed attempt; it doubles from there.
    std::chrono::milliseconds retryBase{1000};
    // The speech recogniser's English model, for aligning texts and drafting transcripts.
    SpeechModel speechModel;
    Launcher* launcher = nullptr;
    MessagePresenter* boxes = nullptr;
};

} // namespace kb
