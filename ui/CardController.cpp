/*
 * Makes Anki cards and audio clips from CardSentence lists, on one background job at a time. Each
 * public action copies what it needs from AppSettings, then start() runs a job that cuts clips
 * with makeClips, grouped by audio file, and then adds notes through AnkiConnect, writes an .apkg,
 * or leaves the clips in a folder. Results cross back to the GUI thread through deliver(), as
 * progress, done, failed, sentToAnki and ankiRead. A job number tags each job, so after stop() or
 * a newer start() the older job's late results count for nothing.
 */
#include "ui/CardController.h"

#include "audio/SentenceClipper.h"
#include "common/Error.h"
#include "content/AnkiConnect.h"
#include "content/AnkiPackage.h"
#include "content/BackgroundTask.h"
#include "content/ContentError.h"
#include "content/HttpError.h"
#include "content/SentenceCard.h"
#include "content/SentenceNoteType.h"
#include "ui/AppSettings.h"
#include "ui/DictationCheck.h"
#include "ui/HandlerGuard.h"
#include "ui/SecretStore.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace kb {

namespace {

// A part of a clip's file name: long enough to tell articles apart, short enough for any
// file system with the other parts beside it.
constexpr int kMaxNamePartChars = 60;
// Sentence numbers in clip names are zero-padded to this width, so index 4 becomes 005.
constexpr int kSentenceNumberDigits = 3;

// Maps dictation marks one to one; Extra leaves the switch and is returned after it.
AnswerWord::Kind answerKind(MarkedWord::Kind kind) {
    switch (kind) {
    case MarkedWord::Kind::Right:
        return AnswerWord::Kind::Right;
    case MarkedWord::Kind::Wrong:
        return AnswerWord::Kind::Wrong;
    case MarkedWord::Kind::Missed:
        return AnswerWord::Kind::Missed;
    case MarkedWord::Kind::Extra:
        break;
    }
    return AnswerWord::Kind::Extra;
}

// The same sentence of the same file is the same note, wherever the file is kept and however
// its bounds were moved; one without text is known by its place.
std::string noteKeyOf(const CardSentence& sentence) {
    // For /a/talk.mp3 with no text, index 4 and start 12000, the key is talk.mp3|#4@12000.
    const QString file = QFileInfo(sentence.audioPath).fileName();
    const QString what = sentence.text.isEmpty()
                             ? QStringLiteral("#%1@%2").arg(sentence.index).arg(sentence.startMs)
                             : sentence.text;
    return (file + u'|' + what).toStdString();
}

// A title as part of a file name: no separators, no characters a file system refuses, no
// leading dot.
QString namePart(const QString& text) {
    static const QRegularExpression refused(QStringLiteral("[\\x00-\\x1f/\\\\:*?\"<>|]+"));
    // Each run of refused characters becomes one underscore and spaces collapse: ..Who?/What
    // becomes ..Who_What, then Who_What once the dots go.
    QString part = QString(text).replace(refused, QStringLiteral("_")).simplified();
    while (part.startsWith(u'.'))
        part.remove(0, 1);
    // The cut to kMaxNamePartChars comes before trimming, so a part can end up shorter than the
    // limit.
    return part.left(kMaxNamePartChars).trimmed();
}

// Why a job failed, in the learner's words; "" for a job that was stopped.
// What a failed job says; nothing for one that was stopped.
QString failureText(std::exception_ptr failure) {
    // A cancelled HttpError yields nothing; any other exception, HttpError included, falls through
    // to exceptionText.
    try {
        std::rethrow_exception(failure);
    } catch (const HttpError& e) {
        if (e.cancelled())
            return {};
    } catch (...) {
    }
    return exceptionText(failure);
}

} // namespace

const QString CardController::kDefaultDeck = QStringLiteral("Kestrin Box");
const QString CardController::kAnkiKeyName = QStringLiteral("ankiconnect-key");

CardController::CardController(AppSettings& settings, const QString& cacheFolder, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_clipFolder(QDir(cacheFolder).filePath(QStringLiteral("cards")))
    , m_secrets(new SecretStore(this)) {
    setObjectName(QStringLiteral("cardController"));
    // The desktop is asked only when a key was kept: a learner without one never meets the
    // store's prompts. Until it answers, calls go without the key.
    if (m_settings.ankiKeyKept())
        m_secrets->read(kAnkiKeyName, [this](std::optional<QString> key) {
            // A key set through setAnkiKey before the store answers wins over the kept one.
            if (key && !m_ankiKeyChosen)
                m_ankiKey = *key;
        });
}

void CardController::setAnkiKey(const QString& key) {
    // Marked even when the key is unchanged, so a read from the store still pending is then
    // ignored.
    m_ankiKeyChosen = true;
    if (key == m_ankiKey)
        return;
    m_ankiKey = key;
    // Kept only when non-empty and the store works. Clearing a kept key writes an empty one in its
    // place and drops the flag; a key that was never kept and can't be kept touches the store not
    // at all.
    const bool kept = !key.isEmpty() && canKeepAnkiKey();
    if (kept || m_settings.ankiKeyKept())
        m_secrets->write(kAnkiKeyName, kept ? key : QString());
    m_settings.setAnkiKeyKept(kept);
}

bool CardController::canKeepAnkiKey() const {
    return m_secrets->available();
}

CardController::~CardController() {
    stop();
}

bool CardController::busy() const {
    return m_running;
}

void CardController::stop() {
    // Joined here: the job reads nothing of this object's but what it was given.
    m_job.reset();
    // m_running drops with the job, so start() accepts a new one at once.
    m_running = false;
    ++m_jobNumber; // what the stopped job still has on its way counts for nothing
}

// Only one job runs: a second start while one runs emits failed and returns false, leaving the
// first untouched.
bool CardController::start(Job job) {
    if (m_running) {
        emit failed(tr("上一批卡片还没做完，请稍候"));
        return false;
    }
    m_running = true;
    m_job = std::make_unique<BackgroundTask>();
    // The job gets its own stop token and number by value; it must not read this object's state
    // from its thread.
    const std::stop_token stop = m_job->stopToken();
    const quint64 jobNumber = ++m_jobNumber;
    m_job->start([this, job = std::move(job), stop, jobNumber] {
        std::exception_ptr failure;
        try {
            job(stop);
        } catch (...) {
            failure = std::current_exception();
        }
        deliver([this, failure, jobNumber] {
            if (jobNumber != m_jobNumber)
                return; // stopped, and another job runs now
            // m_running is cleared only on the GUI thread, and only by the job whose number still
            // matches.
            m_running = false;
            if (!failure)
                return;
            if (const QString text = failureText(failure); !text.isEmpty())
                emit failed(text);
        });
    });
    return true;
}

std::function<void(int done, int total)> CardController::clipProgress() {
    return [this](int done, int total) {
        // Called from the worker: each report is queued, so progress is emitted on this object's
        // thread.
        deliver([this, done, total] { emit progress(tr("正在制作音频片段 %1/%2").arg(done).arg(total)); });
    };
}

void CardController::deliver(std::function<void()> call) {
    // A queued call with this as context runs in this object's thread and, per Qt, is dropped if
    // the object is destroyed first.
    QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
}

QString CardController::clipBaseName(const CardSentence& sentence) {
    QStringList parts;
    // Only the course path's first segment names the clip; an empty one is left out rather than
    // leaving a bare dash.
    if (const QString course = namePart(sentence.coursePath.section(u'/', 0, 0)); !course.isEmpty())
        parts << course;
    const QString title = namePart(sentence.title);
    parts << (title.isEmpty() ? namePart(QFileInfo(sentence.audioPath).completeBaseName()) : title);
    // For course BBC/x, title Tea and index 4 the name is BBC-Tea-005; numbers past 999 simply
    // grow longer.
    parts << QStringLiteral("%1").arg(sentence.index + 1, kSentenceNumberDigits, 10, QLatin1Char('0'));
    return parts.join(u'-');
}

namespace {

struct MadeClips {
    std::vector<SentenceCard> cards;
    std::vector<CardSentence> sentences; // of the cards, in their order
    int refused = 0;                     // sentences no clip could be cut for
};

// Cuts every sentence's clip into folder, a file's sentences in one pass over it. name gives
// each clip's file name.
MadeClips makeClips(const QList<CardSentence>& sentences, ClipFormat format, const QString& folder,
                    const AppSettings::CardChoice& choice,
                    const std::function<QString(const CardSentence&)>& name, std::stop_token stop,
                    const std::function<void(int done, int total)>& progress) {
    // Grouped by audio path so each file is cut in one pass; the map orders files by path, so the
    // cards follow that order, not the input's.
    std::map<QString, std::vector<const CardSentence*>> byFile;
    for (const CardSentence& sentence : sentences)
        byFile[sentence.audioPath].push_back(&sentence);
    // Audio from a server or a course reaches only the decoders the player allows it, and a
    // starred sentence does not say where its file came from.
    const SentenceClipper clipper(format, AudioOrigin::Server);
    MadeClips made;
    int done = 0;
    const int total = int(sentences.size());
    for (const auto& [audioPath, ofFile] : byFile) {
        std::vector<ClipRequest> requests;
        for (const CardSentence* sentence : ofFile) {
            ClipRequest request;
            // Padding widens each clip, clamped at the file's start: start 200 with 300 before
            // gives 0, start 1000 gives 700.
            request.startMs = std::max<qint64>(sentence->startMs - choice.padBeforeMs, 0);
            request.endMs = sentence->endMs + choice.padAfterMs;
            request.output = QDir(folder).filePath(name(*sentence));
            request.tags = {sentence->text, sentence->title,
                            sentence->coursePath.section(u'/', 0, 0).trimmed(), sentence->index + 1};
            requests.push_back(request);
        }
        const std::vector<ClipOutcome> outcomes =
            clipper.cut(audioPath, requests, stop,
                        [&](std::size_t clipsDone, std::size_t) { progress(done + int(clipsDone), total); });
        done += int(ofFile.size());
        // Outcomes are read index for index against requests and ofFile.
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            if (outcomes[i].status == ClipOutcome::Status::NotReached)
                return made; // stopped
            if (outcomes[i].status != ClipOutcome::Status::Written) {
                ++made.refused;
                continue;
            }
            const CardSentence& sentence = *ofFile[i];
            SentenceCard card;
            card.noteKey = noteKeyOf(sentence);
            card.clipPath = requests[i].output.toStdString();
            card.clipName = QFileInfo(requests[i].output).fileName().toStdString();
            card.text = sentence.text.toStdString();
            card.translation = sentence.translation.toStdString();
            card.title = sentence.title.toStdString();
            card.coursePath = sentence.coursePath.toStdString();
            // Only sentences with both an answer and text get the marked answer; the marks come
            // from checkDictation.
            if (!sentence.answer.isEmpty() && !sentence.text.isEmpty())
                for (const MarkedWord& word : checkDictation(sentence.text, sentence.answer))
                    card.answer.push_back(
                        {answerKind(word.kind), word.written.toStdString(), word.expected.toStdString()});
            made.cards.push_back(std::move(card));
            // cards and sentences grow together, so index i of one names index i of the other.
            made.sentences.push_back(sentence);
        }
    }
    return made;
}

// Clips made for cards are in Anki or the package once the job ends, however it ends: the
// cache keeps none of them.
struct ClipsRemovedAtEnd {
    // A reference: it must be declared after the MadeClips it cleans so that it is destroyed
    // first, including when the job throws.
    const MadeClips& made;
    ~ClipsRemovedAtEnd() {
        for (const SentenceCard& card : made.cards) {
            std::error_code ignored;
            // Removal failures are ignored; a clip already gone is no error here.
            std::filesystem::remove(card.clipPath, ignored);
        }
    }
};

std::function<QString(const CardSentence&)> mediaName() {
    return [](const CardSentence& sentence) {
        // Clip names are derived from the note key rather than the title.
        return QString::fromStdString(mediaNameForKey(noteKeyOf(sentence)));
    };
}

} // namespace

void CardController::send(const QList<CardSentence>& sentences) {
    if (sentences.isEmpty())
        return;
    // Settings, address, key and folder are copied now, so changes made while the job runs don't
    // reach it.
    const AppSettings::CardChoice choice = m_settings.cardChoice();
    QDir().mkpath(m_clipFolder);
    start([this, sentences, choice, folder = m_clipFolder, address = m_settings.ankiAddress(),
           key = m_ankiKey](std::stop_token stop) {
        const MadeClips made =
            makeClips(sentences, ClipFormat::Mp3, folder, choice, mediaName(), stop, clipProgress());
        const ClipsRemovedAtEnd cleanUp{made};
        if (stop.stop_requested())
            return;
        // Every clip refused: nothing is sent to Anki, and done says so.
        if (made.cards.empty()) {
            deliver([this] { emit done(tr("这些句子切不出音频，没有发送")); });
            return;
        }
        AnkiConnect anki(address.toStdString(), stop, key.toStdString());
        std::string noteType = choice.noteType.toStdString();
        // With no note type chosen, the program's own one is used and ensureNoteType is called for
        // it.
        if (noteType.empty()) {
            noteType = SentenceNoteType::kName;
            anki.ensureNoteType();
        }
        const std::string deck = (choice.deck.isEmpty() ? kDefaultDeck : choice.deck).toStdString();
        anki.ensureDeck(deck);
        int added = 0;
        int there = 0;
        int empty = 0;
        for (std::size_t i = 0; i < made.cards.size(); ++i) {
            try {
                anki.addNote(deck, noteType, made.cards[i]);
                ++added;
            } catch (const ContentError& e) {
                if (e.kind() == ContentError::Kind::AnkiEmptyNote) {
                    ++empty; // a sentence without text: the others still go
                    continue;
                }
                if (e.kind() != ContentError::Kind::AnkiDuplicateNote)
                    throw;
                ++there;
            }
            const CardSentence& sentence = made.sentences[i];
            // Each accepted or duplicate sentence is reported as it goes, so a later failure
            // leaves the earlier ones recorded.
            deliver([this, sentence] { emit sentToAnki(sentence.audioPath, sentence.index); });
        }
        deliver([this, added, there, empty, refused = made.refused] {
            // %n picks the plural form from added; the other counts are appended only when
            // non-zero.
            QString text = tr("已发送 %n 张卡片到 Anki", nullptr, added);
            if (there > 0)
                text += tr("，%n 张 Anki 里已有", nullptr, there);
            if (empty > 0)
                text += tr("，%n 句没有文字，Anki 不收", nullptr, empty);
            if (refused > 0)
                text += tr("，%n 句切不出音频", nullptr, refused);
            emit done(text);
        });
    });
}

void CardController::exportPackage(const QList<CardSentence>& sentences, const QString& path,
                                   const QString& deck) {
    if (sentences.isEmpty())
        return;
    const AppSettings::CardChoice choice = m_settings.cardChoice();
    QDir().mkpath(m_clipFolder);
    start([this, sentences, choice, path, deck, folder = m_clipFolder](std::stop_token stop) {
        const MadeClips made =
            makeClips(sentences, ClipFormat::Mp3, folder, choice, mediaName(), stop, clipProgress());
        const ClipsRemovedAtEnd cleanUp{made};
        if (stop.stop_requested())
            return;
        deliver([this] { emit progress(tr("正在写入 Anki 卡片包…")); });
        const AnkiPackage package((deck.isEmpty() ? kDefaultDeck : deck).toStdString());
        // A false from write ends the job without a done message.
        if (!package.write(PathBelow(std::filesystem::path(path.toStdString())), made.cards, stop))
            return;
        deliver([this, path, count = int(made.cards.size()), refused = made.refused] {
            QString text = tr("已导出 %n 张卡片到“%1”", nullptr, count).arg(QFileInfo(path).fileName());
            if (refused > 0)
                text += tr("，%n 句切不出音频", nullptr, refused);
            emit done(text);
        });
    });
}

void CardController::exportClips(const QList<CardSentence>& sentences, const QString& folder) {
    if (sentences.isEmpty())
        return;
    const AppSettings::CardChoice choice = m_settings.cardChoice();
    // The format is read from settings now; anything other than opus gives mp3.
    const bool opus = m_settings.clipFormat() == u"opus";
    start([this, sentences, choice, folder, opus](std::stop_token stop) {
        const QString extension = opus ? QStringLiteral(".opus") : QStringLiteral(".mp3");
        // Unlike the card jobs, there is no ClipsRemovedAtEnd here: the clips written into folder
        // are the result.
        const MadeClips made = makeClips(
            sentences, opus ? ClipFormat::Opus : ClipFormat::Mp3, folder, choice,
            [&extension](const CardSentence& sentence) { return clipBaseName(sentence) + extension; }, stop,
            clipProgress());
        if (stop.stop_requested())
            return;
        deliver([this, folder, count = int(made.cards.size()), refused = made.refused] {
            QString text = tr("已导出 %n 个句子音频到“%1”", nullptr, count).arg(folder);
            if (refused > 0)
                text += tr("，%n 句切不出音频", nullptr, refused);
            emit done(text);
        });
    });
}

void CardController::readAnki(const QString& address, const QString& key) {
    // Goes through start, so it is refused while cards are being made, and its errors arrive
    // through failed.
    start([this, address, key](std::stop_token stop) {
        AnkiConnect anki(address.toStdString(), stop, key.toStdString());
        QStringList decks;
        for (const std::string& deck : anki.deckNames())
            decks << QString::fromStdString(deck);
        QStringList noteTypes;
        for (const std::string& noteType : anki.modelNames())
            noteTypes << QString::fromStdString(noteType);
        deliver([this, decks, noteTypes] { emit ankiRead(decks, noteTypes); });
    });
}

} // namespace kb
