#include "audio/SpeechRecognizer.h"

#include "audio/OnsetFinder.h"
#include "audio/PronunciationDictionary.h"
#include "audio/TextLanguageModel.h"
#include "audio/TextNormalizer.h"
#include "audio/AudioError.h"
#include "audio/UtteranceFeed.h"
#include "common/Error.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <unistd.h>

#ifdef KB_HAVE_POCKETSPHINX
#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fsg_model.h>
#endif

namespace kb {

namespace {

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

std::vector<HeardWord> decodeUtterance(ps_decoder_t* decoder, const Utterance& utterance) {
    std::vector<HeardWord> words;
    // The whole utterance at once, so its cepstral mean is taken over all of it.
    ps_start_utt(decoder);
    ps_process_raw(decoder, utterance.samples.data(), utterance.samples.size(), FALSE, TRUE);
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
            afterSilence ? offsetMs + OnsetFinder::find(utterance.samples, SpeechRecognizer::kRateHz,
                                                        startMs - offsetMs, previousEndMs - offsetMs)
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

std::vector<HeardWord> SpeechRecognizer::recognize(UtteranceFeed& feed, std::stop_token stop,
                                                   const ProgressCallback& progress,
                                                   const HeardCallback& onHeard) const {
    std::vector<HeardWord> heard;
#ifdef KB_HAVE_POCKETSPHINX
    std::lock_guard lock(m_model->mutex);
    // Ends the other decoder's wait for an utterance as well when this thread fails.
    std::stop_source quit;
    const std::stop_callback relayStop(stop, [&quit] { quit.request_stop(); });

    // Utterances handed out and not yet reported: where each starts and ends, and the words of
    // those done. Reported in order, each heard until the next one's start.
    struct Pending {
        std::size_t firstSample = 0;
        std::size_t endSample = 0;
        std::optional<std::vector<HeardWord>> words;
    };
    std::mutex pendingMutex;
    std::map<std::size_t, Pending> pending;
    std::size_t reported = 0;
    bool anyUtterance = false;
    std::exception_ptr helperFailure;

    auto take = [&]() -> std::optional<UtteranceFeed::Numbered> {
        auto next = feed.next(quit.get_token());
        if (next) {
            std::lock_guard guard(pendingMutex);
            pending[next->index] = {next->utterance.firstSample, next->utterance.endSample(), std::nullopt};
            anyUtterance = true;
        }
        return next;
    };
    auto decodeOne = [&](ps_decoder_t* decoder, UtteranceFeed::Numbered next) {
        auto words = decodeUtterance(decoder, next.utterance);
        next.utterance = {};
        std::lock_guard guard(pendingMutex);
        pending[next.index].words = std::move(words);
    };
    std::size_t heardUntil = 0;
    // Hands on the words of the utterances done in order, on this thread.
    auto report = [&] {
        std::vector<std::pair<std::vector<HeardWord>, std::size_t>> ready;
        {
            std::lock_guard guard(pendingMutex);
            for (auto done = pending.find(reported); done != pending.end() && done->second.words;
                 done = pending.find(reported)) {
                std::optional<std::size_t> until;
                if (const auto following = pending.find(reported + 1); following != pending.end())
                    until = following->second.firstSample;
                else
                    until = feed.startAfter(reported);
                if (!until && quit.stop_requested())
                    until = done->second.endSample; // all the same, nothing before its end is left
                if (!until)
                    break; // where the next one starts is not known yet
                ready.emplace_back(std::move(*done->second.words), *until);
                pending.erase(done);
                ++reported;
            }
        }
        for (auto& [words, until] : ready) {
            heard.insert(heard.end(), words.begin(), words.end());
            heardUntil = until;
            if (onHeard)
                onHeard(words, samplesToMs(until));
        }
        if (progress)
            progress(feed.shareAt(heardUntil));
    };

    // The second decoder takes utterances in turn with this thread's. It is started once there
    // is an utterance for it (a silent file needs none), so this thread always has the first.
    std::vector<std::jthread> helpers;
    const auto startHelper = [&] {
        helpers.emplace_back([&] {
            try {
                Decoder decoder = m_model->makeDecoder();
                while (auto next = take())
                    decodeOne(decoder.get(), std::move(*next));
            } catch (...) {
                std::lock_guard guard(pendingMutex);
                helperFailure = std::current_exception();
                quit.request_stop();
            }
        });
    };
    const bool twoCores = std::thread::hardware_concurrency() >= unsigned(kMaxDecoders);
    // Should this thread fail (a callback throwing, the file undecodable), the other decoder is
    // stopped before it is joined.
    struct QuitOnLeave {
        std::stop_source& quit;
        ~QuitOnLeave() { quit.request_stop(); }
    } quitOnLeave{quit};
    while (auto next = take()) {
        if (helpers.empty() && twoCores && feed.hasWaiting())
            startHelper();
        decodeOne(m_model->first.get(), std::move(*next));
        report();
    }
    helpers.clear();
    if (helperFailure)
        std::rethrow_exception(helperFailure);
    report();
    if (!stop.stop_requested()) {
        if (!anyUtterance && onHeard)
            onHeard({}, samplesToMs(feed.decodedSamples()));
        if (progress)
            progress(1.0);
    }
#else
    (void)feed;
    (void)stop;
    (void)progress;
    (void)onHeard;
    m_model->model.check();
#endif
    return heard;
}

std::vector<HeardWord> SpeechRecognizer::fitWords(const Utterance& stretch,
                                                  const std::vector<std::string>& words) const {
    std::vector<HeardWord> fitted;
#ifdef KB_HAVE_POCKETSPHINX
    if (words.empty() || stretch.samples.empty())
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
        fitted = decodeUtterance(decoder, stretch);
        if (fitted.size() != words.size())
            fitted.clear();
    }
    // Back to the language model's search. (Asking which search was set, with ps_get_search,
    // leaks an iterator in this PocketSphinx.)
    ps_set_search(decoder, kLanguageModelSearch);
#else
    (void)stretch;
    (void)words;
#endif
    return fitted;
}

} // namespace kb
