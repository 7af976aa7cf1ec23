#pragma once

#include "audio/SentenceFinder.h"
#include "audio/SpeechModel.h"
#include "ui/AppSettings.h"
#include "ui/PlayState.h"
#include "content/Transcript.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <optional>
#include <string>
#include <vector>

class QAction;

namespace kb {

class AlignmentController;
struct SpeechResult;
class EnvelopeAnalyzer;
class MessagePresenter;
class PlaybackController;

// Sentence by sentence: the sentences of the file that plays, found in its loudness or taken
// from the transcript beside it, shown on the timeline with the waveform; moving to the previous
// or next sentence and repeating one; and shadowing, which stops after each sentence long
// enough for the learner to say it again. A text without times (a plain text file, the
// article's page) is aligned with the recording, roll-up captions get the speech's times, and a
// recording without any text gets a draft transcript from speech recognition, unless the
// learner turned that off. The learner may move a sentence's start or end a little when its
// marks are off; the moves are kept for the file.
class SentenceController : public QObject {
    Q_OBJECT
public:
    static constexpr std::array<double, 4> kShadowingFactors{1.0, 1.25, 1.5, 2.0};
    // Within this much of a sentence's start, "previous" goes to the sentence before it.
    static constexpr qint64 kRestartWindowMs = 1000;
    // One key press moves a sentence's start or end by this much.
    static constexpr qint64 kMoveStepMs = 100;
    // A moved sentence stays at least this long, and starts at least this long after the one
    // before it.
    static constexpr qint64 kShortestSentenceMs = 200;

    SentenceController(PlaybackController& playback, AppSettings& settings, const QString& cacheFolder,
                       MessagePresenter& boxes, const SpeechModel& speechModel, QObject* parent = nullptr);
    ~SentenceController() override;

    // The file that plays now ("" for none), and the files its transcript may be in: the first
    // of them that is there is read, in the format its extension names.
    void setAudio(const QString& audioPath, const QStringList& transcriptFiles);
    // Other files for the transcript of the file that plays (one the learner attached).
    void setTranscriptFiles(const QStringList& transcriptFiles);
    // The transcript kept for base (the audio's name without extension) was fetched anew or
    // removed.
    void transcriptChanged(const QString& transcriptBase);
    // The sentences of the article's page, spoken in its audio in this order ({} for none).
    void setPageSentences(const QStringList& sentences);

    const std::vector<Sentence>& sentences() const { return m_sentences; }
    // The transcript's cues, which are the sentences when there are any.
    const std::vector<Cue>& cues() const { return m_cues; }
    bool hasTranscript() const { return !m_cues.empty(); }
    // The transcript is the speech recogniser's draft, not a text someone wrote.
    bool isDraft() const { return m_machine == Machine::Draft && !m_cues.empty(); }
    // Sentences of an aligned text that the speech did not place: their times come from the
    // pauses.
    bool isUnplaced(int index) const;
    // A text is being aligned, or a draft made; the cues change when it is done.
    bool isListening() const;
    // A transcript is being read; its cues replace the sentences when it is done.
    bool isReadingTranscript() const { return m_transcriptReads > 0; }
    // The sentence the player is in, or -1 between sentences and before the first.
    int currentIndex() const;

    QAction* previousAction() const { return m_previous; }
    QAction* nextAction() const { return m_next; }
    QAction* repeatAction() const { return m_repeat; }
    QAction* shadowingAction() const { return m_shadowing; }
    // Checked while texts are aligned and drafts made.
    QAction* autoAlignAction() const { return m_autoAlign; }
    // Moving the current sentence's start (Shift+Left/Right) and end (Alt+Left/Right), and
    // putting it back where it was found; their keys work with the focus in the widgets the
    // actions are added to.
    QList<QAction*> boundActions() const { return m_boundActions; }

    // Moves the start or the end of sentence index by deltaMs, within its neighbours and the file.
    enum class Bound { Start, End };
    void moveBound(int index, Bound bound, qint64 deltaMs);
    // Puts sentence index back where it was found.
    void restoreBounds(int index);
    // The sentence's bounds as found, before the learner moved them.
    bool isMoved(int index) const;
    // The sentence the bound keys act on: the one repeated or run, else the one the player is
    // in or last passed; -1 when there are none.
    int targetIndex() const;

    void previousSentence();
    void nextSentence();
    void repeatSentence();
    // Repeats sentence index over and over, as R does for the sentence that plays.
    void repeatSentence(int index);
    // Plays from the start of sentence index and goes on.
    void playSentence(int index);
    // Plays sentence index and pauses at its end (dictation), then emits sentenceHeard.
    void playSentenceOnce(int index);
    void setShadowingFactor(double factor) { m_shadowingFactor = factor; }
    double shadowingFactor() const { return m_shadowingFactor; }

signals:
    // New sentences (or none); hasTranscript() tells where they came from.
    void sentencesChanged();
    // The sentence the player is in changed; -1: none.
    void currentSentenceChanged(int index);
    // A sentence played by playSentenceOnce reached its end.
    void sentenceHeard(int index);
    // Shadowing stopped after sentence index for the learner to say it again.
    void sentenceShadowed(int index);
    // The learner moved a bound of sentence index, or put it back.
    void sentenceMoved(int index);
    // What the timeline shows: the file's loudness (one value per frameMs; empty for none), where
    // the sentences start and the bounds the learner moved.
    void loudnessChanged(const QVector<float>& loudness, int frameMs);
    void marksChanged(const QVector<int>& startsMs, const QVector<int>& movedBoundsMs);
    // The sentences' note for the status line (analysis, transcript, shadowing); "" for none.
    void noteChanged(const QString& text);

private:
    enum class Machine { None, Aligned, Refined, Draft };

    void analysisFinished(const QString& path, const QVector<float>& loudness, const QVector<float>& speech);
    void loadTranscript();
    // Shows a note of the moment (analysis, shadowing) with the transcript's own after it.
    void showNote(const QString& passing);
    void transcriptRead(std::vector<Cue> cues);
    // Aligns the text there is, or drafts one, once the pauses are known and no transcript
    // with times came.
    void startListening();
    void stopListening();
    // The sentences of a text without times: the text file's, else the page's.
    std::optional<std::vector<std::string>> textToAlign() const;
    void speechDone(Machine machine, const SpeechResult& result);
    std::vector<Sentence> sentencesFromCues() const;
    void useSentences(std::vector<Sentence> found);
    // The sentences as found, with the learner's moves.
    std::vector<Sentence> withMoves(const std::vector<Sentence>& found) const;
    void showMarks();
    void setBounds(int index, Sentence bounds);
    void moveTargetBound(Bound bound, qint64 deltaMs);
    void followPosition();
    // What the practice's runner does for this controller: shadowing one sentence (a hold
    // after it), or dictation (playing it once and waiting at its end).
    enum class Run { None, Shadowing, Dictation };
    void startSentenceRun(Run run, int index);
    // Ends the sentence run, if any; a shadowing pause ends with playback going on.
    void endSentenceRun();
    // The last sentence that starts at or before ms; -1 before the first.
    int lastStartedBy(qint64 ms) const;
    void playStateChanged(PlayState state);
    // The sentence the repeat runs over, or -1.
    int repeatingIndex() const;
    qint64 positionMs() const;

    PlaybackController& m_playback;
    AppSettings& m_settings;
    MessagePresenter& m_boxes;
    EnvelopeAnalyzer* m_analyzer = nullptr;
    AlignmentController* m_speech = nullptr;
    QString m_audioPath;
    QStringList m_transcriptFiles;
    // The speech band's envelope, which the pause finder reads.
    std::vector<float> m_envelope;
    std::vector<Cue> m_cues;
    // Where m_cues came from when not from a transcript with times.
    Machine m_machine = Machine::None;
    std::vector<std::size_t> m_unplaced;
    // The transcript file had roll-up captions, whose times follow the screen.
    bool m_rolledUp = false;
    // A transcript file without times (.txt), split into sentences.
    std::vector<std::string> m_fileSentences;
    QStringList m_pageSentences;
    // The text (or none, for a draft) the last speech job was started for.
    std::vector<std::string> m_listeningFor;
    bool m_listening = false;
    // Reads of the transcript still running; only the newest one's result counts.
    int m_transcriptReads = 0;
    // Why the transcript was not used, or was used in part; "" when it was read whole.
    QString m_transcriptNote;
    QString m_passingNote;
    quint64 m_transcriptGeneration = 0;
    std::vector<Sentence> m_sentences;
    // The sentences as found, and the learner's moves of this file's.
    std::vector<Sentence> m_found;
    QList<AppSettings::MovedSentence> m_moved;
    int m_current = -1;
    QElapsedTimer m_analysisClock;

    QAction* m_previous = nullptr;
    QAction* m_next = nullptr;
    QAction* m_repeat = nullptr;
    QAction* m_shadowing = nullptr;
    QAction* m_autoAlign = nullptr;
    QList<QAction*> m_boundActions;
    double m_shadowingFactor = kShadowingFactors[0];

    Run m_run = Run::None;
    // The sentence of the run; -1: none.
    int m_runIndex = -1;
};

} // namespace kb
