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
    for (const QString& relative : QStringLiteral(KB_EMPTY_DIRS).split(u':'))
        QDir().mkpath(path() + relative);
}

FormServices TestServices::services() {
    FormServices s;
    s.appPath = folder.path();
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
