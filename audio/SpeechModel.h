#pragma once

#include <filesystem>

namespace kb {

// Where PocketSphinx's English model lives: the acoustic model folder "en-us", the general
// language model "en-us.lm.bin" and the dictionary "cmudict-en-us.dict". Debian's
// pocketsphinx-en-us puts them in kDefaultFolder.
class SpeechModel {
public:
    static constexpr const char* kDefaultFolder = "/usr/share/pocketsphinx/model/en-us";

    SpeechModel();
    explicit SpeechModel(std::filesystem::path folder);

    const std::filesystem::path& folder() const { return m_folder; }
    std::filesystem::path acousticModel() const;
    std::filesystem::path dictionary() const;
    std::filesystem::path generalLanguageModel() const;

    // Throws AudioError naming what is missing: the model folder, one of its files, or the
    // speech library in a build without it.
    void check() const;

private:
    std::filesystem::path m_folder;
};

} // namespace kb
