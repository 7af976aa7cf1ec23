#include "audio/SpeechRecognizer.h"

#include "audio/FileDecoder.h"
#include "audio/OnsetFinder.h"
#include "audio/PronunciationDictionary.h"
#include "audio/TextLanguageModel.h"
#include "audio/TextNormalizer.h"
#include "audio/UtteranceSplitter.h"
#include "audio/AudioError.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <unistd.h>

#include <gst/gst.h>

#ifdef KB_HAVE_POCKETSPHINX
#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fsg_model.h>
#endif

namespace kb {

namespace {

constexpr const char* kSpeechConversion =
    "audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=16000,channels=1";
constexpr int kFrameMs = 10;
constexpr int kMaxDecoders = 2;

// Settings measured on real English prompts (bench/alignment_bench.cpp). The front end must not
// drop the frames it takes for silence, or word times after them come early by as much.
const std::vector<std::string> kCommonArgs = {"-remove_silence", "no"};
// Drafts keep the full search (four Gaussians a frame, the flat pass and the best path: each
// worth several points of word error rate) but cap the active states and words a frame,
// which saves 40% of the time for 3 points.
const std::vector<std::string> kGeneralArgs = {"-maxhmmpf", "5000", "-maxwpf", "10"};
// Alignment's model knows only the text's words, so the cheap search loses nothing measurable;
// a heavier language weight keeps noise and music from being heard as stray words.
const std::vector<std::string> kTextArgs = {"-topn",     "2",     "-maxwpf", "10",    "-fwdflat", "no",
                                            "-bestpath", "no",    "-beam",   "1e-50", "-wbeam",   "1e-30",
                                            "-pbeam",    "1e-50", "-lw",     "10"};

// A folder of its own for the files made for one recogniser, removed with it.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kb-speech-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw AudioError(AudioError::Kind::SpeechScratchFailed,
                             "The speech recogniser cannot make its temporary folder.", pattern);
        m_path = pattern;
    }
    ~ScratchFolder() {
        std::error_code error;
        std::filesystem::remove_all(m_path, error);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

#ifdef KB_HAVE_POCKETSPHINX
std::int64_t samplesToMs(std::size_t samples) {
    return std::int64_t(samples) * 1000 / SpeechRecognizer::kRateHz;
}

// Fillers, silences and sentence marks are not words of the text.
// What PocketSphinx calls the search it makes from the "-lm" model.
constexpr const char* kLanguageModelSearch = "_default";

bool isWord(const char* word) {
    return word && *word && *word != '<' && *word != '[' && *word != '+';
}

std::string withoutVariant(std::string word) {
    if (const auto paren = word.find('('); paren != std::string::npos && paren > 0 && word.back() == ')')
        word.resize(paren);
    return word;
}

std::vector<HeardWord> decodeUtterance(ps_decoder_t* decoder, const std::vector<std::int16_t>& samples,
                                       const Utterance& utterance) {
    std::vector<HeardWord> words;
    // The whole utterance at once, so its cepstral mean is taken over all of it.
    ps_start_utt(decoder);
    ps_process_raw(decoder, samples.data() + utterance.firstSample,
                   utterance.endSample - utterance.firstSample, FALSE, TRUE);
    ps_end_utt(decoder);
    const std::int64_t offsetMs = samplesToMs(utterance.firstSample);
    // A word after a silence (or at the utterance's start) has its start put on its first sound.
    bool afterSilence = true;
    std::int64_t previousEndMs = offsetMs;
    for (ps_seg_t* seg = ps_seg_iter(decoder); seg; seg = ps_seg_next(seg)) {
        const char* word = ps_seg_word(seg);
        int startFrame = 0;
        int endFrame = 0;
        ps_seg_frames(seg, &startFrame, &endFrame);
        const std::int64_t startMs = offsetMs + std::int64_t(startFrame) * kFrameMs;
        const std::int64_t endMs = offsetMs + std::int64_t(endFrame + 1) * kFrameMs;
        if (!isWord(word)) {
            afterSilence = true;
            continue;
        }
        const std::int64_t firstSoundMs =
            afterSilence ? OnsetFinder::find(samples, SpeechRecognizer::kRateHz, startMs, previousEndMs)
                         : startMs;
        words.push_back({withoutVariant(word), std::min(firstSoundMs, endMs - kFrameMs), endMs});
        afterSilence = false;
        previousEndMs = endMs;
    }
    return words;
}

bool inDictionary(ps_decoder_t* decoder, const std::string& word) {
    char* phones = ps_lookup_word(decoder, word.c_str());
    std::free(phones);
    return phones != nullptr;
}

struct DecoderFree {
    void operator()(ps_decoder_t* decoder) const { ps_free(decoder); }
};
using Decoder = std::unique_ptr<ps_decoder_t, DecoderFree>;
#endif

} // namespace

struct SpeechRecognizer::Model {
    SpeechModel model;
    std::vector<std::string> args;
    std::unique_ptr<ScratchFolder> scratch;
    std::mutex mutex; // one recognition at a time: the decoders are not shared
#ifdef KB_HAVE_POCKETSPHINX
    Decoder first;

    Decoder makeDecoder() const {
        static std::once_flag quiet;
        std::call_once(quiet, [] { err_set_logfp(nullptr); });
        std::vector<char*> argv;
        for (const auto& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        cmd_ln_t* config = cmd_ln_parse_r(nullptr, ps_args(), int32(argv.size()), argv.data(), TRUE);
        if (!config)
            throw AudioError(AudioError::Kind::SpeechModelUnloadable,
                             "The speech recogniser does not accept its settings.", model.folder().string());
        ps_decoder_t* decoder = ps_init(config);
        cmd_ln_free_r(config);
        if (!decoder)
            throw AudioError(AudioError::Kind::SpeechModelUnloadable,
                             formatMessage("The speech recogniser cannot load its English model from %s.",
                                           model.folder().string()),
                             model.folder().string());
        return Decoder(decoder);
    }
#endif
};

SpeechRecognizer::SpeechRecognizer(std::unique_ptr<Model> model)
    : m_model(std::move(model)) {}
SpeechRecognizer::SpeechRecognizer(SpeechRecognizer&&) noexcept = default;
SpeechRecognizer& SpeechRecognizer::operator=(SpeechRecognizer&&) noexcept = default;
SpeechRecognizer::~SpeechRecognizer() = default;

SpeechRecognizer SpeechRecognizer::general(const SpeechModel& model) {
    model.check();
    auto made = std::make_unique<Model>();
    made->model = model;
    made->args = {"-hmm", model.acousticModel().string(),       "-dict", model.dictionary().string(),
                  "-lm",  model.generalLanguageModel().string()};
    made->args.insert(made->args.end(), kCommonArgs.begin(), kCommonArgs.end());
    made->args.insert(made->args.end(), kGeneralArgs.begin(), kGeneralArgs.end());
#ifdef KB_HAVE_POCKETSPHINX
    made->first = made->makeDecoder();
#endif
    return SpeechRecognizer(std::move(made));
}

SpeechRecognizer SpeechRecognizer::forText(const SpeechModel& model,
                                           const std::vector<std::string>& sentences) {
    model.check();
    const auto dictionary = PronunciationDictionary::load(model.dictionary());
    std::vector<std::vector<std::string>> words;
    std::set<std::string> vocabulary;
    for (const auto& sentence : sentences) {
        std::vector<std::string> known;
        for (const auto& spoken : TextNormalizer::spokenWords(sentence)) {
            if (dictionary.contains(spoken.word)) {
                known.push_back(spoken.word);
                vocabulary.insert(spoken.word);
            }
        }
        words.push_back(std::move(known));
    }
    if (vocabulary.empty())
        throw AudioError(AudioError::Kind::NoKnownWords,
                         "None of the text's words is in the English pronouncing dictionary: the text "
                         "cannot be aligned with the recording.");
    std::vector<std::string> everyday;
    for (const std::string& word : TextLanguageModel::everydayWords())
        if (dictionary.contains(word))
            everyday.push_back(word);
    auto made = std::make_unique<Model>();
    made->model = model;
    made->scratch = std::make_unique<ScratchFolder>();
    const auto lmFile = made->scratch->path() / "text.lm";
    const auto dictFile = made->scratch->path() / "text.dict";
    {
        std::ofstream out(lmFile, std::ios::binary);
        out << TextLanguageModel::arpa(words, everyday);
        if (!out.flush())
            throw AudioError(AudioError::Kind::SpeechScratchFailed,
                             "The speech recogniser cannot write the text's language model.",
                             lmFile.string());
    }
    vocabulary.insert(everyday.begin(), everyday.end());
    dictionary.writeSubset(dictFile, {vocabulary.begin(), vocabulary.end()});
    made->args = {"-hmm", model.acousticModel().string(), "-dict", dictFile.string(), "-lm", lmFile.string()};
    made->args.insert(made->args.end(), kCommonArgs.begin(), kCommonArgs.end());
    made->args.insert(made->args.end(), kTextArgs.begin(), kTextArgs.end());
#ifdef KB_HAVE_POCKETSPHINX
    made->first = made->makeDecoder();
#endif
    return SpeechRecognizer(std::move(made));
}

std::vector<std::int16_t> SpeechRecognizer::loadAudio(const QString& path, std::stop_token stop,
                                                      AudioOrigin origin, const ProgressCallback& progress) {
    std::vector<std::int16_t> samples;
    decodeFile(
        path, kSpeechConversion, stop, origin,
        [&samples](GstSample* sample) {
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            GstMapInfo map;
            if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_READ))
                return;
            const auto* data = reinterpret_cast<const std::int16_t*>(map.data);
            samples.insert(samples.end(), data, data + map.size / sizeof(std::int16_t));
            gst_buffer_unmap(buffer, &map);
        },
        progress);
    return samples;
}

std::vector<HeardWord> SpeechRecognizer::recognize(const std::vector<std::int16_t>& samples,
                                                   std::int64_t startMs, std::stop_token stop,
                                                   const ProgressCallback& progress,
                                                   const HeardCallback& onHeard) const {
    std::vector<HeardWord> heard;
#ifdef KB_HAVE_POCKETSPHINX
    std::lock_guard lock(m_model->mutex);
    const std::size_t firstSample = std::size_t(std::max<std::int64_t>(0, startMs)) * kRateHz / 1000;
    const auto utterances = UtteranceSplitter::split(samples, kRateHz, firstSample);
    if (utterances.empty()) {
        if (progress)
            progress(1.0);
        if (onHeard && !stop.stop_requested())
            onHeard({}, samplesToMs(samples.size()));
        return heard;
    }

    const std::size_t total = samples.size() - std::min(samples.size(), firstSample);
    std::mutex resultsMutex;
    std::vector<std::optional<std::vector<HeardWord>>> results(utterances.size());
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> doneSamples{0};
    std::exception_ptr helperFailure;

    std::size_t reported = 0;
    // Hands on the words of the utterances done in order, on this thread.
    auto report = [&] {
        std::vector<std::pair<std::vector<HeardWord>, std::int64_t>> ready;
        {
            std::lock_guard guard(resultsMutex);
            while (reported < utterances.size() && results[reported]) {
                const std::int64_t untilMs = reported + 1 < utterances.size()
                                                 ? samplesToMs(utterances[reported + 1].firstSample)
                                                 : samplesToMs(samples.size());
                ready.emplace_back(*results[reported], untilMs);
                ++reported;
            }
        }
        for (auto& [words, untilMs] : ready) {
            heard.insert(heard.end(), words.begin(), words.end());
            if (onHeard)
                onHeard(words, untilMs);
        }
        if (progress && total > 0)
            progress(std::min(1.0, double(doneSamples) / double(total)));
    };

    // Decoders take the next utterance in turn; afterEach runs after each one done.
    auto decodeWith = [&](ps_decoder_t* decoder, const std::function<void()>& afterEach) {
        for (std::size_t u = next++; u < utterances.size() && !stop.stop_requested(); u = next++) {
            auto words = decodeUtterance(decoder, samples, utterances[u]);
            doneSamples += utterances[u].endSample - utterances[u].firstSample;
            {
                std::lock_guard guard(resultsMutex);
                results[u] = std::move(words);
            }
            if (afterEach)
                afterEach();
        }
    };

    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const int helpers = int(std::min<std::size_t>({std::size_t(kMaxDecoders), cores, utterances.size()})) - 1;
    std::vector<std::jthread> threads;
    for (int h = 0; h < helpers; ++h) {
        threads.emplace_back([&] {
            try {
                Decoder decoder = m_model->makeDecoder();
                decodeWith(decoder.get(), {});
            } catch (...) {
                std::lock_guard guard(resultsMutex);
                helperFailure = std::current_exception();
            }
        });
    }
    // This thread decodes too, and reports between its utterances. Should a callback throw,
    // the other decoder is left no more utterances, so the join below is quick.
    try {
        decodeWith(m_model->first.get(), report);
    } catch (...) {
        next = utterances.size();
        throw;
    }
    threads.clear();
    if (helperFailure)
        std::rethrow_exception(helperFailure);
    report();
#else
    (void)samples;
    (void)startMs;
    (void)stop;
    (void)progress;
    (void)onHeard;
    m_model->model.check();
#endif
    return heard;
}

std::vector<HeardWord> SpeechRecognizer::fitWords(const std::vector<std::int16_t>& samples,
                                                  std::int64_t fromMs, std::int64_t toMs,
                                                  const std::vector<std::string>& words) const {
    std::vector<HeardWord> fitted;
#ifdef KB_HAVE_POCKETSPHINX
    const std::size_t first = std::size_t(std::max<std::int64_t>(0, fromMs)) * kRateHz / 1000;
    const std::size_t end =
        std::min(samples.size(), std::size_t(std::max<std::int64_t>(0, toMs)) * kRateHz / 1000);
    if (words.empty() || first >= end)
        return fitted;
    std::lock_guard lock(m_model->mutex);
    ps_decoder_t* decoder = m_model->first.get();
    // One path through the words; the search adds silence and noise loops at every state.
    fsg_model_t* fsg = fsg_model_init("sentence", ps_get_logmath(decoder), 1.0f, int32(words.size() + 1));
    fsg->start_state = 0;
    fsg->final_state = int32(words.size());
    for (std::size_t w = 0; w < words.size(); ++w) {
        if (!inDictionary(decoder, words[w])) {
            fsg_model_free(fsg);
            return fitted;
        }
        fsg_model_trans_add(fsg, int32(w), int32(w + 1), 0, fsg_model_word_add(fsg, words[w].c_str()));
    }
    const bool set = ps_set_fsg(decoder, "sentence", fsg) == 0 && ps_set_search(decoder, "sentence") == 0;
    fsg_model_free(fsg);
    if (set) {
        fitted = decodeUtterance(decoder, samples, {first, end});
        if (fitted.size() != words.size())
            fitted.clear();
    }
    // Back to the language model's search. (Asking which search was set, with ps_get_search,
    // leaks an iterator in this PocketSphinx.)
    ps_set_search(decoder, kLanguageModelSearch);
#else
    (void)samples;
    (void)fromMs;
    (void)toMs;
    (void)words;
#endif
    return fitted;
}

} // namespace kb
