#include "UiTestSupport.h"

#include "common/Error.h"
#include "content/TlsContext.h"

#include <QDir>
#include <QFile>

namespace kb::test {

void FakeMediaDevice::open(const std::string& path) {
    close();
    if (!failOpenWith.empty())
        throw Error(failOpenWith);
    openPath = path;
    position = 0;
    playing = paused = false;
}

void FakeMediaDevice::requireOpen() const {
    if (!isOpen())
        throw Error("No MCI device open");
}

std::int64_t FakeMediaDevice::lengthMs() {
    requireOpen();
    return length;
}

void FakeMediaDevice::setPositionMs(std::int64_t positionMs) {
    if (!isOpen())
        return;
    position = positionMs;
    playing = paused = false;
}

void FakeMediaDevice::play() {
    requireOpen();
    if (position >= length)
        position = 0;
    playing = true;
    paused = false;
    ++plays;
}

void FakeMediaDevice::pause() {
    requireOpen();
    if (playing) {
        playing = false;
        paused = true;
    } else if (paused) {
        playing = true;
        paused = false;
    }
}

void FakeMediaDevice::resume() {
    requireOpen();
    playing = true;
    paused = false;
}

void FakeMediaDevice::stop() {
    requireOpen();
    playing = paused = false;
}

ProgramFolder::ProgramFolder() {
    const QDir source(QStringLiteral(KB_DATA_DIR));
    for (const QString& relative : QStringLiteral(KB_SHIPPED_FILES).split(u':')) {
        const QString target = path() + relative;
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile::copy(source.filePath(relative), target);
    }
}

FormServices TestServices::services() {
    FormServices s;
    s.folders = folders();
    s.folders.makeWritableFolders();
    // Where tests put audio and pages by hand, as an earlier run of the program would have.
    for (const char* relative : {"resources/audios", "resources/pages"})
        QDir().mkpath(s.folders.data + QLatin1String(relative));
    s.serverBase = serverBase;
    s.tls = tls ? tls : TlsContext::create(std::nullopt);
    s.mediaDeviceFactory = [this] {
        auto device = std::make_unique<FakeMediaDevice>();
        this->device = device.get();
        return device;
    };
    s.retryBase = retryBase;
    s.launcher = &launcher;
    s.boxes = &boxes;
    return s;
}

} // namespace kb::test
