#pragma once

#include "ui/AppFolders.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace kb {

class Launcher;
class MediaDevice;
class MessagePresenter;
class TlsContext;

// What the main window is given from outside: made once in main(), recorders and
// doubles in tests.
struct FormServices {
    AppFolders folders;
    QString serverBase; // content server base address, without a trailing "/"
    // The TLS layer every client uses (system CAs plus the one given with --ca-file).
    std::shared_ptr<const TlsContext> tls;
    std::function<std::unique_ptr<MediaDevice>()> mediaDeviceFactory;
    // Longest silence of the server within one of the window's requests before it gives up,
    // so a stalled server cannot keep the tree disabled for good.
    std::chrono::milliseconds windowReadTimeout{60000};
    // First pause of the background threads after a failed attempt; it doubles from there.
    std::chrono::milliseconds retryBase{1000};
    Launcher* launcher = nullptr;
    MessagePresenter* boxes = nullptr;
};

} // namespace kb
