/*
 * Locates the files of an English PocketSphinx model under one folder, the default or one given.
 * check() confirms that the build has PocketSphinx, then that the folder and each required file
 * exist, throwing an AudioError of a different kind for each failure.
 */
#include "audio/SpeechModel.h"

#include "audio/AudioError.h"

#include <system_error>
#include <utility>

namespace kb {

namespace {

bool isFile(const std::filesystem::path& path) {
    // The error_code overload makes an unreadable path count as absent instead of throwing
    // filesystem_error.
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

[[noreturn]] void missing(const std::filesystem::path& file) {
    throw AudioError(AudioError::Kind::SpeechModelIncomplete,
                     formatMessage("The English speech model is incomplete: %s is missing (install "
                                   "pocketsphinx-en-us).",
                                   file.string()),
                     file.string());
}

} // namespace

SpeechModel::SpeechModel()
    : m_folder(kDefaultFolder) {}

SpeechModel::SpeechModel(std::filesystem::path folder)
    : m_folder(std::move(folder)) {}

std::filesystem::path SpeechModel::acousticModel() const {
    return m_folder / "en-us";
}

std::filesystem::path SpeechModel::dictionary() const {
    return m_folder / "cmudict-en-us.dict";
}

std::filesystem::path SpeechModel::generalLanguageModel() const {
    return m_folder / "en-us.lm.bin";
}

void SpeechModel::check() const {
#ifndef KB_HAVE_POCKETSPHINX
    // Without PocketSphinx, check() always throws here and the file checks below never run.
    throw AudioError(AudioError::Kind::SpeechNotBuilt,
                     "Speech recognition is not available: this program was built without PocketSphinx "
                     "(libpocketsphinx).");
#endif
    std::error_code error;
    // The folder is tested first, so a missing model names the folder rather than its first file.
    if (!std::filesystem::is_directory(m_folder, error))
        throw AudioError(AudioError::Kind::SpeechModelMissing,
                         formatMessage("The English speech model is missing: there is no folder %s (install "
                                       "pocketsphinx-en-us).",
                                       m_folder.string()),
                         m_folder.string());
    // The acoustic model's own files, then the two the decoder is pointed at.
    for (const char* name :
         {"mdef", "means", "variances", "transition_matrices", "feat.params", "noisedict"}) {
        // The first missing file stops the check, so only that one is named.
        if (!isFile(acousticModel() / name))
            missing(acousticModel() / name);
    }
    for (const auto& file : {dictionary(), generalLanguageModel()}) {
        if (!isFile(file))
            missing(file);
    }
}

} // namespace kb
