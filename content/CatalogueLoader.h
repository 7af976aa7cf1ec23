#pragma once

#include "content/BackgroundTask.h"
#include "content/HttpClient.h"
#include "content/ThreadSettings.h"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

namespace kb {

struct Catalogue;

// Where a catalogue came from: the one just fetched, or the copy kept from the last run.
enum class CatalogueCopy { Fresh, Kept };

// Brings the catalogue: reads the copy kept from the last run, fetches the fresh one in the
// background (failed attempts are retried with growing pauses until one succeeds or a stop is
// asked for), reads each on a thread of its own and hands it over parsed. A fresh catalogue is
// kept in the data folder in place of the last one, so a start without the server still shows
// the course.
class CatalogueLoader {
public:
    // In the cache folder as fetched, in the data folder as kept.
    static constexpr const char* kCatalogueFile = "catalogue.txt";

    // catalogueRead is called on the reading thread with each catalogue read, and attemptFailed
    // on the loader's thread after each attempt that did not get it, with what failed and the
    // pause before the next attempt; both must only hand the news on to the thread that acts
    // on it. A kept catalogue is not handed over once a fresh one is asked for.
    using CatalogueRead = std::function<void(std::shared_ptr<const Catalogue>, CatalogueCopy)>;
    CatalogueLoader(CatalogueRead catalogueRead, std::filesystem::path cacheFolder,
                    std::filesystem::path dataFolder, ThreadSettings settings,
                    BackgroundTask::AttemptFailed attemptFailed = {});
    ~CatalogueLoader();

    // Reads the kept catalogue, if there is one, and starts fetching.
    void start();
    // The fresh file is in the cache folder (fetched by someone else): reads it.
    void readFresh();
    void requestStop();

    std::filesystem::path freshFile() const { return m_cacheFolder / kCatalogueFile; }
    std::filesystem::path keptFile() const { return m_dataFolder / kCatalogueFile; }

private:
    void load();
    void readKept();
    void readLoop(std::stop_token stop);
    // On the reading thread: the catalogue in that copy, or null when there is nothing to show.
    std::shared_ptr<const Catalogue> read(CatalogueCopy copy, std::stop_token stop) const;

    // First, so the client can be given its stop token; the destructor joins the thread
    // before any member goes.
    BackgroundTask m_task;
    HttpClient m_client;
    CatalogueRead m_catalogueRead;
    BackgroundTask::AttemptFailed m_attemptFailed;
    std::filesystem::path m_cacheFolder;
    std::filesystem::path m_dataFolder;
    ThreadSettings m_settings;

    // What the reading thread is asked for; guarded by m_readMutex.
    std::mutex m_readMutex;
    std::condition_variable_any m_readWake;
    bool m_freshWanted = false;
    bool m_keptWanted = false;
    bool m_freshAsked = false;
    bool m_readingKept = false;
    std::stop_source m_reading; // the running read's
    std::jthread m_reader;      // last: it uses everything above
};

} // namespace kb
