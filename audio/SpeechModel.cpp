#include "audio/SpeechModel.h"

#include "common/Error.h"

#include <system_error>
#include <utility>

namespace kb {

namespace {

bool isFile(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

} // namespace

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
    throw Error("Speech recognition is not available: this program was built without PocketSphinx "
                "(libpocketsphinx).");
#endif
    std::error_code error;
    if (!std::filesystem::is_directory(m_folder, error))
        throw Error(formatMessage("The English speech model is missing: there is no folder %s (install "
                                  "pocketsphinx-en-us).",
                                  m_folder.string()));
    // The acoustic model's own files, then the two the decoder is pointed at.
    for (const char* name :
         {"mdef", "means", "variances", "transition_matrices", "feat.params", "noisedict"}) {
        if (!isFile(acousticModel() / name))
            throw Error(formatMessage("The English speech model is incomplete: %s is missing (install "
                                      "pocketsphinx-en-us).",
                                      (acousticModel() / name).string()));
    }
    for (const auto& file : {dictionary(), generalLanguageModel()}) {
        if (!isFile(file))
            throw Error(formatMessage("The English speech model is incomplete: %s is missing (install "
                                      "pocketsphinx-en-us).",
                                      file.string()));
    }
}

} // namespace kb
