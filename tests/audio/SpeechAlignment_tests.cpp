// The speech engine against real recordings: Allison's English prompts from Debian's Asterisk
// sounds, joined by tests/speechcorpus with their known texts and true first sounds.
#include "audio/AudioError.h"
#include "audio/EditAlignment.h"
#include "audio/SpeechModel.h"
#include "audio/SpeechTranscriber.h"
#include "audio/TextAligner.h"
#include "audio/TextNormalizer.h"
#include "audio/UtteranceSplitter.h"
#include "common/Error.h"
#include "tests/speechcorpus/SpeechCorpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <random>
#include <stop_token>

namespace kb {
namespace {

namespace corpus = kb::speechcorpus;

// Cue starts may lie at most this far before the true first sound, or this far either side in the
// nearness checks. The draft test doubles it.
constexpr std::int64_t kToleranceMs = 100;
// Prompts 0 to 5 are used, and index 5 is the extra or substituted sentence in two tests, so at
// least six are needed.
constexpr std::size_t kPromptCount = 6;
// The seed chooses the prompts and also how they are joined in record, keeping recordings the same
// across runs.
constexpr std::uint32_t kSeed = 11;

// A folder of its own for the test's recordings, removed at the end.
class ScratchFolder {
public:
    // mkdtemp replaces the trailing Xs in the buffer with the name it created. If it fails, m_path
    // stays empty.
    ScratchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kb-speech-test-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~ScratchFolder() {
        std::error_code error;
        // The error_code overload reports failure through error instead of throwing, so the
        // destructor cannot throw.
        std::filesystem::remove_all(m_path, error);
    }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// Setup for the whole suite runs once and stores any reason to skip in a static. Each test then
// skips in SetUp, so a missing corpus or speech model skips the tests instead of failing them.
class SpeechAlignment : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (const auto why = corpus::missing()) {
            s_skipWhy = *why;
            return;
        }
        try {
            // Checks the default speech model; a thrown Error becomes the skip reason.
            SpeechModel().check();
        } catch (const Error& e) {
            s_skipWhy = e.what();
            return;
        }
        // Prompts are loaded only when nothing is missing; record and texts index into them.
        s_prompts = corpus::prompts(corpus::Speaker::Allison, kPromptCount, kSeed);
    }

    void SetUp() override {
        if (!s_skipWhy.empty())
            GTEST_SKIP() << s_skipWhy;
    }

    // The prompts at indices read one after another, written where the recogniser reads it.
    QString record(const std::vector<std::size_t>& indices, corpus::Recording* recording = nullptr) {
        // Indices may repeat or come in any order; each is used as a position in s_prompts.
        std::vector<corpus::Prompt> chosen;
        for (auto index : indices)
            chosen.push_back(s_prompts[index]);
        const auto joined = corpus::join(chosen, kSeed);
        // The counter gives each recording within a test its own file, since one test may record
        // several times.
        const auto path = m_folder / ("recording" + std::to_string(m_files++) + ".wav");
        corpus::writeWav(path, joined);
        // Callers that need the true starts, ends and texts pass a Recording to receive the joined
        // audio's details.
        if (recording)
            *recording = joined;
        return QString::fromStdString(path.string());
    }

    // The written sentences handed to the aligner, in the order of indices.
    static std::vector<std::string> texts(const std::vector<std::size_t>& indices) {
        std::vector<std::string> out;
        for (auto index : indices)
            out.push_back(s_prompts[index].text);
        return out;
    }

    // Start, end and word times that a player can use: in order, words inside their sentence,
    // each at the start of a word of the text.
    static void expectWellFormed(const std::vector<Cue>& cues) {
        // Each cue must have start before end and must not run past the next cue's start.
        for (std::size_t c = 0; c < cues.size(); ++c) {
            SCOPED_TRACE(cues[c].text);
            EXPECT_LT(cues[c].startMs, cues[c].endMs);
            if (c + 1 < cues.size()) {
                EXPECT_LE(cues[c].endMs, cues[c + 1].startMs);
            }
            // Starting one below the cue's start lets the first word begin exactly at the cue's
            // start. Later words must each start strictly after the one before.
            std::int64_t previousMs = cues[c].startMs - 1;
            for (const auto& word : cues[c].words) {
                EXPECT_GT(word.startMs, previousMs);
                EXPECT_LT(word.startMs, cues[c].endMs);
                // This ASSERT returns only from this helper, so a bad offset stops checking the
                // remaining cues.
                ASSERT_LT(word.textOffset, cues[c].text.size());
                // A word's offset must begin the text or follow a character that is not a letter
                // or digit, so it always points at the start of a word.
                EXPECT_TRUE(word.textOffset == 0 ||
                            !std::isalnum(static_cast<unsigned char>(cues[c].text[word.textOffset - 1])))
                    << "offset " << word.textOffset;
                previousMs = word.startMs;
            }
        }
    }

    // Shared by every test in the suite and filled once by SetUpTestSuite.
    inline static std::string s_skipWhy;
    inline static std::vector<corpus::Prompt> s_prompts;
    // A new fixture is built for each test, so each test writes into its own folder.
    ScratchFolder m_folder;
    int m_files = 0;
};

// A cue may start early by up to kToleranceMs but never after the true first sound. No sentence
// may be left unplaced or without word times.
TEST_F(SpeechAlignment, PutsSentenceStartsJustBeforeTheirFirstSound) {
    const std::vector<std::size_t> all{0, 1, 2, 3, 4};
    corpus::Recording truth;
    const QString path = record(all, &truth);
    const auto result = SpeechTranscriber::alignText(path, texts(all), {}, {}, SpeechJob{});
    ASSERT_EQ(result.cues.size(), all.size());
    EXPECT_TRUE(result.unplaced.empty());
    EXPECT_TRUE(result.finished);
    for (std::size_t s = 0; s < all.size(); ++s) {
        SCOPED_TRACE(truth.texts[s]);
        EXPECT_EQ(result.cues[s].text, truth.texts[s]);
        EXPECT_LE(result.cues[s].startMs, truth.startsMs[s]);
        EXPECT_GE(result.cues[s].startMs, truth.startsMs[s] - kToleranceMs);
        EXPECT_FALSE(result.cues[s].words.empty());
    }
    expectWellFormed(result.cues);
}

// Unplaced holds indices into written. When a written sentence is not spoken it must be reported
// unplaced. When an extra sentence is spoken, every written one must still be placed.
TEST_F(SpeechAlignment, PlacesTheOthersWhenTextAndAudioDisagree) {
    const struct {
        const char* name;
        std::vector<std::size_t> spoken;
        std::vector<std::size_t> written;
        std::vector<std::size_t> unplaced; // into written
    } cases[] = {
        {"a sentence missing from the audio", {0, 1, 3, 4}, {0, 1, 2, 3, 4}, {2}},
        {"an extra sentence in the audio", {0, 1, 5, 2, 3}, {0, 1, 2, 3}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        corpus::Recording truth;
        const QString path = record(c.spoken, &truth);
        const auto result = SpeechTranscriber::alignText(path, texts(c.written), {}, {}, SpeechJob{});
        ASSERT_EQ(result.cues.size(), c.written.size());
        EXPECT_EQ(result.unplaced, c.unplaced);
        for (std::size_t w = 0; w < c.written.size(); ++w) {
            if (std::count(c.unplaced.begin(), c.unplaced.end(), w))
                continue;
            // Finds where the written sentence was spoken, so its cue is compared with that
            // sentence's true start.
            const auto spokenAt =
                std::find(c.spoken.begin(), c.spoken.end(), c.written[w]) - c.spoken.begin();
            EXPECT_NEAR(double(result.cues[w].startMs), double(truth.startsMs[std::size_t(spokenAt)]),
                        double(kToleranceMs))
                << texts(c.written)[w];
        }
        expectWellFormed(result.cues);
    }
}

// The run stops right after the first batch of heard words. It is then resumed from heardUntilMs
// with the words heard so far. The cue starts must match an uninterrupted run within 20 ms.
TEST_F(SpeechAlignment, ResumesAStoppedJobWhereItStopped) {
    const std::vector<std::size_t> all{0, 1, 2, 3, 4};
    const QString path = record(all);
    const auto whole = SpeechTranscriber::alignText(path, texts(all), {}, {}, SpeechJob{});

    std::stop_source stop;
    SpeechJob first;
    std::vector<HeardWord> kept;
    first.onHeard = [&](const std::vector<HeardWord>& words, std::int64_t) {
        kept.insert(kept.end(), words.begin(), words.end());
        // Requesting a stop inside the callback ends the first run early. The kept words let the
        // test check that the stopped result reports everything it passed on.
        stop.request_stop();
    };
    const auto stopped = SpeechTranscriber::alignText(path, texts(all), {}, stop.get_token(), first);
    ASSERT_FALSE(stopped.finished);
    ASSERT_GT(stopped.heardUntilMs, 0);
    // The stop must come after some audio was heard but before the end reached by the whole run.
    ASSERT_LT(stopped.heardUntilMs, whole.heardUntilMs);
    EXPECT_EQ(stopped.heard.size(), kept.size());

    SpeechJob resumed;
    // The resumed job starts where the stopped one stopped and carries its heard words forward.
    resumed.startMs = stopped.heardUntilMs;
    resumed.heardBefore = stopped.heard;
    const auto rest = SpeechTranscriber::alignText(path, texts(all), {}, {}, resumed);
    ASSERT_TRUE(rest.finished);
    ASSERT_EQ(rest.cues.size(), whole.cues.size());
    for (std::size_t s = 0; s < whole.cues.size(); ++s)
        EXPECT_NEAR(double(rest.cues[s].startMs), double(whole.cues[s].startMs), 20.0) << whole.cues[s].text;
}

// Rough cues start 700 ms late and end 900 ms late. The third cue's text is replaced by prompt 5,
// which is not spoken. The refiner must place the other three near their true starts and keep the
// third cue's rough start, listing it as unplaced.
TEST_F(SpeechAlignment, RefinesRoughCueTimesAndKeepsThoseItCannotFind) {
    const std::vector<std::size_t> spoken{0, 1, 2, 3};
    corpus::Recording truth;
    const QString path = record(spoken, &truth);
    // Rolling captions: shown late and running on; the third is not in the audio at all.
    std::vector<Cue> rough;
    for (std::size_t s = 0; s < spoken.size(); ++s)
        rough.push_back({truth.startsMs[s] + 700, truth.endsMs[s] + 900, truth.texts[s], "", {}});
    rough[2].text = s_prompts[5].text;
    const auto result = SpeechTranscriber::refineCues(path, rough, {}, SpeechJob{});
    ASSERT_EQ(result.cues.size(), rough.size());
    EXPECT_EQ(result.unplaced, std::vector<std::size_t>{2});
    EXPECT_EQ(result.cues[2].startMs, rough[2].startMs);
    for (std::size_t s : {0, 1, 3}) {
        EXPECT_NEAR(double(result.cues[s].startMs), double(truth.startsMs[s]), double(kToleranceMs));
        EXPECT_FALSE(result.cues[s].words.empty());
    }
    expectWellFormed(result.cues);
}

TEST_F(SpeechAlignment, DraftsOneCuePerPauseFoundSentence) {
    const std::vector<std::size_t> all{0, 1, 2};
    corpus::Recording truth;
    const QString path = record(all, &truth);
    std::vector<Sentence> pauses;
    for (std::size_t s = 0; s < all.size(); ++s)
        pauses.push_back({truth.startsMs[s] - 100,
                          s + 1 < all.size() ? truth.startsMs[s + 1] - 100 : truth.endsMs[s] + 300});
    const auto result = SpeechTranscriber::draftTranscript(path, pauses, {}, SpeechJob{});
    ASSERT_EQ(result.cues.size(), all.size());
    for (std::size_t s = 0; s < all.size(); ++s) {
        EXPECT_FALSE(result.cues[s].text.empty());
        EXPECT_NEAR(double(result.cues[s].startMs), double(truth.startsMs[s]), 2.0 * kToleranceMs);
        // Each drafted cue needs one word time per space-separated word of its text, so the text
        // must use single spaces.
        EXPECT_EQ(result.cues[s].words.size(),
                  std::size_t(std::count(result.cues[s].text.begin(), result.cues[s].text.end(), ' ') + 1));
    }
    expectWellFormed(result.cues);
}

// A folder that does not exist must give SpeechModelMissing naming the folder. An empty folder
// must give SpeechModelIncomplete naming the en-us mdef file inside it. The audio path does not
// exist either, so the test passes only if the model is checked before the audio.
TEST(SpeechModelCheck, NamesWhatIsMissing) {
    const auto empty = std::filesystem::temp_directory_path() / "kb-speech-test-empty-model";
    std::filesystem::create_directories(empty);
    const struct {
        std::filesystem::path folder;
        AudioError::Kind kind;
        std::string named;
    } cases[] = {
        {"/nonexistent/kb-speech-model", AudioError::Kind::SpeechModelMissing,
         "/nonexistent/kb-speech-model"},
        {empty, AudioError::Kind::SpeechModelIncomplete, (empty / "en-us" / "mdef").string()},
    };
    for (const auto& c : cases) {
        SpeechJob job;
        job.model = SpeechModel(c.folder);
        try {
            SpeechTranscriber::alignText("/nonexistent/audio.wav", {"Hello there."}, {}, {}, job);
            ADD_FAILURE() << "no error for " << c.folder;
        } catch (const AudioError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
            EXPECT_EQ(e.path(), c.named);
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
    }
    // The empty model folder is shared by name across runs, so it is removed here.
    std::filesystem::remove_all(empty);
}

// Expected readings show the cases covered. Years are said in pairs ("twenty nineteen"), but 2005
// becomes "two thousand five". Times ending :00 become "o'clock". Money is said with its unit, and
// ordinal suffixes are folded into the word. Punctuation and quote marks are dropped.
TEST(TextNormalizer, SaysNumbersTimesAndMoneyAsWords) {
    const struct {
        const char* text;
        const char* spoken;
    } cases[] = {
        {"Press 3 now.", "press three now"},
        {"In 1990, we met.", "in nineteen ninety we met"},
        {"2005 and 2019", "two thousand five and twenty nineteen"},
        {"1905", "nineteen oh five"},
        {"at 2:30 or 7:05 or 9:00", "at two thirty or seven oh five or nine o'clock"},
        {"$5 or $1.50", "five dollars or one dollar fifty cents"},
        {"1,250 people", "one thousand two hundred fifty people"},
        {"the 21st and 3rd", "the twenty first and third"},
        {"50% off", "fifty percent off"},
        {"3.5 km", "three point five km"},
        {"105", "one hundred five"},
        {"Don\xE2\x80\x99t shout, U.S. friends & A.M.", "don't shout u.s. friends and a.m."},
        {"well-known \"quotes\" and \xE2\x80\x9C"
         "curly\xE2\x80\x9D \xE2\x80\x98"
         "ones\xE2\x80\x99\xE2\x80\xA6",
         "well known quotes and curly ones"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& word : TextNormalizer::spokenWords(c.text))
            joined += (joined.empty() ? "" : " ") + word.word;
        EXPECT_EQ(joined, c.spoken) << c.text;
    }
}

TEST(TextNormalizer, TiesSpokenWordsToTheWrittenToken) {
    const std::string text = "I paid $5 at 2:30.";
    // Spoken words are: i, paid, five, dollars, at, two, thirty.
    const auto words = TextNormalizer::spokenWords(text);
    // i paid five dollars at two thirty
    ASSERT_EQ(words.size(), 7u);
    EXPECT_EQ(text.substr(words[2].textOffset, words[2].textLength), "$5");
    // Every word spoken for one written token shares that token's offset. So "five" and "dollars"
    // both point at "$5", and "two" and "thirty" at "2:30".
    EXPECT_EQ(words[3].textOffset, words[2].textOffset);
    EXPECT_EQ(text.substr(words[5].textOffset, words[5].textLength), "2:30");
    EXPECT_EQ(words[6].textOffset, words[5].textOffset);
}

TEST(TextAligner, FillsUnplacedSentencesFromThePausesBetweenTheirNeighbours) {
    // The second and third sentences were not heard; the pause marks between their neighbours
    // give them their times, the one nearest to where their share of the text would end.
    std::vector<PlacedSentence> sentences(4);
    // The fields are placed, start, end and words. Sentences 0 and 3 are heard; sentences 1 and 2
    // start out unplaced.
    sentences[0] = {true, 0, 2000, {}};
    sentences[3] = {true, 9000, 11000, {}};
    const std::vector<std::string> texts{"One two three.", "Four five six.", "Seven eight nine.", "Ten."};
    const std::vector<Sentence> pauses{{0, 2000}, {2400, 4000}, {4100, 5500}, {5600, 8900}, {9000, 11000}};
    // The last argument is the recording's length in milliseconds.
    TextAligner::fillFromPauses(sentences, texts, pauses, 12000);
    EXPECT_EQ(sentences[1].startMs, 2400);
    // Between the heard neighbours, the split between the two unplaced sentences falls at the mark
    // starting at 5600, not the one at 4100. The heard sentences keep their times.
    EXPECT_EQ(sentences[1].endMs, 5600);
    EXPECT_EQ(sentences[2].startMs, 5600);
    EXPECT_EQ(sentences[2].endMs, 9000);
    EXPECT_EQ(sentences[0].startMs, 0);
    EXPECT_EQ(sentences[3].startMs, 9000);
}

TEST(TextAligner, SkipsWordsTheRecogniserCannotSay) {
    // "Zorblax" is not in the dictionary: it is passed over, and the sentence still placed.
    const std::vector<HeardWord> heard{{"hello", 1000, 1300}, {"my", 1400, 1500}, {"friend", 1900, 2300}};
    // The predicate tells the aligner which lower-case words the recogniser can say.
    const auto placed = TextAligner::align({"Hello Zorblax, my friend."}, heard,
                                           [](std::string_view word) { return word != "zorblax"; });
    ASSERT_TRUE(placed[0].placed);
    // A placed sentence starts kLeadMs before its first heard word.
    EXPECT_EQ(placed[0].startMs, 1000 - TextAligner::kLeadMs);
    ASSERT_EQ(placed[0].words.size(), 3u);
    // Only the three sayable words get times. The second points at "my", just past "Hello Zorblax,
    // ".
    EXPECT_EQ(placed[0].words[1].textOffset, std::string("Hello Zorblax, ").size());
}

TEST(UtteranceSplitter, CutsTheSameUtterancesHoweverTheSamplesCome) {
    // Unlike the fixture tests, a missing corpus fails this test instead of skipping it.
    ASSERT_FALSE(corpus::missing()) << *corpus::missing();
    // Past the first five minutes, where the levels come from all the frames so far.
    const auto reading = corpus::longReading(corpus::Speaker::Allison, 400, kSeed);
    std::vector<std::int16_t> samples;
    for (const float sample : reading.samples)
        samples.push_back(std::int16_t(std::lround(std::clamp(sample, -1.0f, 0.999f) * 32768)));
    const auto split = [&](std::size_t chunk) {
        std::vector<Utterance> out;
        // Each splitter reports finished utterances through the callback. finish must be called to
        // flush the last one.
        UtteranceSplitter splitter(reading.rateHz, [&](Utterance u) { out.push_back(std::move(u)); });
        for (std::size_t at = 0; at < samples.size(); at += chunk)
            splitter.add(samples.data() + at, std::min(chunk, samples.size() - at));
        splitter.finish();
        return out;
    };
    const auto whole = split(samples.size());
    // Chunks of 1, 160 and 4999 samples must give exactly the same utterances as one call with
    // every sample.
    for (const std::size_t chunk : {1, 160, 4999}) {
        const auto pieces = split(chunk);
        ASSERT_EQ(pieces.size(), whole.size()) << chunk;
        for (std::size_t u = 0; u < whole.size(); ++u) {
            EXPECT_EQ(pieces[u].firstSample, whole[u].firstSample) << chunk;
            EXPECT_EQ(pieces[u].samples, whole[u].samples) << chunk;
        }
    }
    // Converts milliseconds to a sample count; for example, 250 ms at 16000 Hz gives 4000 samples.
    const auto samplesIn = [&](int ms) { return std::size_t(ms) * std::size_t(reading.rateHz) / 1000; };
    for (std::size_t u = 0; u < whole.size(); ++u) {
        // Each utterance must carry the input samples unchanged, starting at firstSample.
        EXPECT_TRUE(std::equal(whole[u].samples.begin(), whole[u].samples.end(),
                               samples.begin() + std::ptrdiff_t(whole[u].firstSample)));
        // No utterance may be longer than the maximum utterance plus a margin on each side.
        EXPECT_LE(whole[u].samples.size(),
                  samplesIn(UtteranceSplitter::kMaxUtteranceMs + 2 * UtteranceSplitter::kMarginMs));
        if (u > 0) {
            // Utterances are in order and never overlap.
            EXPECT_GE(whole[u].firstSample, whole[u - 1].endSample());
        }
    }
    // Every sentence's first sound is in an utterance.
    for (const std::int64_t startMs : reading.startsMs) {
        const std::size_t at = samplesIn(int(startMs));
        EXPECT_TRUE(
            std::any_of(whole.begin(), whole.end(),
                        [&](const Utterance& u) { return u.firstSample <= at && at < u.endSample(); }))
            << startMs << " ms";
    }
}

// Random texts and heard lists of 0 to 39 words are drawn from two to five different words. Each
// insert cost is either kEditCost or one less. Aligning with cell limits of 1, 7 and 60 must give
// the same heard match and exact flag for every text word as aligning with no limit.
TEST(EditAlignment, AStretchTooLargeForOneTableTakesTheWholeTablesPath) {
    // Few different words, so equal paths abound and the ties must go as the whole table has them.
    std::mt19937 random(5);
    for (int trial = 0; trial < 300; ++trial) {
        const std::uint32_t words = 2 + std::uint32_t(trial % 4);
        std::vector<std::uint32_t> text(random() % 40), heard(random() % 40), insertCost(text.size() + 1);
        for (auto& word : text)
            word = std::uint32_t(random()) % words;
        for (auto& word : heard)
            word = std::uint32_t(random()) % words;
        for (auto& cost : insertCost)
            cost = random() % 2 ? EditAlignment::kEditCost : EditAlignment::kEditCost - 1;
        // SIZE_MAX allows the whole table at once, so this is the result the cell-limited runs
        // must equal.
        const auto whole = EditAlignment::align(text, heard, insertCost, SIZE_MAX);
        for (const std::size_t cells : {1, 7, 60}) {
            const auto blocks = EditAlignment::align(text, heard, insertCost, cells);
            ASSERT_EQ(blocks.size(), whole.size());
            for (std::size_t t = 0; t < whole.size(); ++t) {
                ASSERT_EQ(blocks[t].heard, whole[t].heard) << "trial " << trial << ", " << cells << " cells";
                ASSERT_EQ(blocks[t].exact, whole[t].exact) << "trial " << trial << ", " << cells << " cells";
            }
        }
    }
}

} // namespace
} // namespace kb
