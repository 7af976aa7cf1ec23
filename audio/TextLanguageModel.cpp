/*
 * Builds an ARPA trigram model from lists of sentence words. It counts n-grams over each sentence
 * and over the whole text joined as one run, then turns unigram counts into add-one probabilities
 * with a fixed share set aside for extra words. Seen bigrams and trigrams get absolutely
 * discounted probabilities, and back-off weights spread the reserved mass over unseen followers.
 * Bigram weights need the unigram probabilities, and trigram weights need the bigram
 * probabilities, so the steps must run in this order.
 */
#include "audio/TextLanguageModel.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

namespace kb {

namespace {

const std::string kStart = "<s>";
const std::string kEnd = "</s>";
// Absolute discounting: what each seen n-gram gives up for the back-off to shorter ones.
constexpr double kDiscount = 0.5;
// Log10 written for a probability of zero, and for the start marker, which is never predicted.
constexpr double kNever = -99.0;
// The probability all words outside the text share.
constexpr double kOtherWordsShare = 0.1;

// Four decimals of the base-10 log, so 0.01 gives "-2.0000"; zero or below gives kNever instead of
// minus infinity.
std::string log10Text(double p) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.4f", p > 0 ? std::log10(p) : kNever);
    return buffer;
}

} // namespace

// Built once on the first call; later calls return the same reference.
const std::vector<std::string>& TextLanguageModel::everydayWords() {
    // The most frequent words of spoken English, and a few sounds of hesitation.
    static const std::vector<std::string> words = {
        "a",      "about",  "after", "again", "all",   "also",    "am",     "an",     "and",   "any",
        "are",    "as",     "at",    "back",  "be",    "because", "been",   "before", "but",   "by",
        "call",   "can",    "come",  "could", "day",   "did",     "do",     "does",   "done",  "down",
        "each",   "even",   "first", "for",   "from",  "get",     "give",   "go",     "going", "good",
        "got",    "had",    "has",   "have",  "he",    "her",     "here",   "him",    "his",   "how",
        "i",      "if",     "in",    "into",  "is",    "it",      "its",    "just",   "know",  "like",
        "little", "look",   "make",  "man",   "many",  "may",     "me",     "more",   "most",  "much",
        "must",   "my",     "new",   "no",    "not",   "now",     "number", "of",     "off",   "oh",
        "okay",   "old",    "on",    "one",   "only",  "or",      "other",  "our",    "out",   "over",
        "people", "please", "right", "said",  "same",  "say",     "see",    "she",    "so",    "some",
        "still",  "such",   "take",  "tell",  "than",  "thank",   "that",   "the",    "their", "them",
        "then",   "there",  "these", "they",  "thing", "think",   "this",   "those",  "time",  "to",
        "too",    "two",    "uh",    "um",    "up",    "us",      "very",   "want",   "was",   "way",
        "we",     "well",   "were",  "what",  "when",  "where",   "which",  "who",    "why",   "will",
        "with",   "work",   "would", "yeah",  "year",  "yes",     "you",    "your"};
    return words;
}

std::string TextLanguageModel::arpa(const std::vector<std::vector<std::string>>& sentences,
                                    const std::vector<std::string>& otherWords) {
    using Bigram = std::pair<std::string, std::string>;
    using Trigram = std::tuple<std::string, std::string, std::string>;
    std::map<std::string, double> unigrams;
    std::map<Bigram, double> bigrams;
    std::map<Trigram, double> trigrams;
    // Each sentence on its own, and the whole text as one run, so an utterance holding the end
    // of one sentence and the start of the next follows the text too.
    std::vector<std::vector<std::string>> runs;
    // This run always holds at least both markers, so the start marker always gets a history entry
    // below, even when every sentence is empty.
    std::vector<std::string> whole{kStart};
    for (const auto& sentence : sentences) {
        if (sentence.empty())
            continue;
        std::vector<std::string> run{kStart};
        run.insert(run.end(), sentence.begin(), sentence.end());
        run.push_back(kEnd);
        runs.push_back(run);
        whole.insert(whole.end(), sentence.begin(), sentence.end());
    }
    whole.push_back(kEnd);
    runs.push_back(whole);
    for (const auto& run : runs) {
        for (std::size_t i = 0; i < run.size(); ++i) {
            // The start marker is only ever context, never a predicted word, so it gets no unigram
            // count.
            if (run[i] != kStart)
                unigrams[run[i]] += 1;
            if (i >= 1)
                bigrams[{run[i - 1], run[i]}] += 1;
            if (i >= 2)
                trigrams[{run[i - 2], run[i - 1], run[i]}] += 1;
        }
    }
    double total = 0;
    for (const auto& [word, count] : unigrams)
        total += count;
    // Add-one over the text's words, so every word stays possible anywhere; the other words
    // share what is left over evenly.
    std::set<std::string> others;
    for (const std::string& word : otherWords)
        if (!unigrams.count(word) && word != kStart && word != kEnd)
            others.insert(word);
    const double textShare = others.empty() ? 1.0 : 1.0 - kOtherWordsShare;
    std::map<std::string, double> unigramP;
    for (const auto& [word, count] : unigrams)
        unigramP[word] = textShare * (count + 1) / (total + double(unigrams.size()));
    for (const std::string& word : others)
        unigramP[word] = kOtherWordsShare / double(others.size());

    std::map<std::string, double> historyCount, historyTypes;
    for (const auto& [bigram, count] : bigrams) {
        historyCount[bigram.first] += count;
        historyTypes[bigram.first] += 1;
    }
    std::map<Bigram, double> bigramP;
    for (const auto& [bigram, count] : bigrams)
        bigramP[bigram] = (count - kDiscount) / historyCount[bigram.first];
    // Back-off weight of a history: the mass set aside, shared over the words it was not seen before.
    std::map<std::string, double> unigramBackoff;
    for (const auto& [history, count] : historyCount) {
        double seenLower = 0;
        // The empty string sorts before any word, so this starts at the first bigram of this
        // history and walks on while the history matches.
        for (auto it = bigrams.lower_bound({history, ""}); it != bigrams.end() && it->first.first == history;
             ++it)
            seenLower += unigramP[it->first.second];
        const double reserved = kDiscount * historyTypes[history] / count;
        // Example: <s> has 1 follower type over 2 counts, which reserves 0.25; go already holds
        // 1/3 of the unigram mass, so the weight is 0.25/(2/3) = 0.375. When seen followers cover
        // all the mass, the weight is 1 rather than a division by zero or a negative number.
        unigramBackoff[history] = seenLower < 1 ? reserved / (1 - seenLower) : 1;
    }

    std::map<Bigram, double> pairCount, pairTypes;
    for (const auto& [trigram, count] : trigrams) {
        pairCount[{std::get<0>(trigram), std::get<1>(trigram)}] += count;
        pairTypes[{std::get<0>(trigram), std::get<1>(trigram)}] += 1;
    }
    // A history with no weight counts as 1; a word with no unigram probability gets 0.
    auto bigramProbability = [&](const std::string& a, const std::string& b) {
        if (const auto found = bigramP.find({a, b}); found != bigramP.end())
            return found->second;
        const auto backoff = unigramBackoff.find(a);
        return (backoff == unigramBackoff.end() ? 1.0 : backoff->second) *
               (unigramP.count(b) ? unigramP[b] : 0.0);
    };
    std::map<Bigram, double> bigramBackoff;
    for (const auto& [pair, count] : pairCount) {
        double seenLower = 0;
        for (auto it = trigrams.lower_bound({pair.first, pair.second, ""});
             it != trigrams.end() && std::get<0>(it->first) == pair.first &&
             std::get<1>(it->first) == pair.second;
             ++it)
            seenLower += bigramProbability(pair.second, std::get<2>(it->first));
        const double reserved = kDiscount * pairTypes[pair] / count;
        bigramBackoff[pair] = seenLower < 1 ? reserved / (1 - seenLower) : 1;
    }

    std::ostringstream out;
    out << "\\data\\\n"
        << "ngram 1=" << unigramP.size() + 1 << "\n"
        << "ngram 2=" << bigrams.size() << "\n"
        << "ngram 3=" << trigrams.size() << "\n\n";
    out << "\\1-grams:\n";
    // kNever streams as "-99", hence the appended ".0000".
    out << kNever << ".0000 " << kStart << ' ' << log10Text(unigramBackoff[kStart]) << "\n";
    for (const auto& [word, p] : unigramP) {
        out << log10Text(p) << ' ' << word;
        // Words never seen before another word, such as the end marker and the other words, get no
        // back-off column.
        if (const auto found = unigramBackoff.find(word); found != unigramBackoff.end())
            out << ' ' << log10Text(found->second);
        out << "\n";
    }
    out << "\n\\2-grams:\n";
    for (const auto& [bigram, p] : bigramP) {
        out << log10Text(p) << ' ' << bigram.first << ' ' << bigram.second;
        // Bigrams ending in the end marker never begin a trigram, so they get no back-off column.
        if (const auto found = bigramBackoff.find(bigram); found != bigramBackoff.end())
            out << ' ' << log10Text(found->second);
        out << "\n";
    }
    out << "\n\\3-grams:\n";
    for (const auto& [trigram, count] : trigrams) {
        const Bigram history{std::get<0>(trigram), std::get<1>(trigram)};
        // Trigrams are the top order: discounted probability only, with no back-off weight.
        out << log10Text((count - kDiscount) / pairCount[history]) << ' ' << std::get<0>(trigram) << ' '
            << std::get<1>(trigram) << ' ' << std::get<2>(trigram) << "\n";
    }
    out << "\n\\end\\\n";
    return out.str();
}

} // namespace kb
