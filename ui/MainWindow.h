#pragma once

#include "audio/AudioOrigin.h"
#include "ui/AppServices.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>

namespace kb {

struct ArticleRef;
class AboutDialog;
class AppSettings;
class ArticleController;
class ArticleView;
class CardActions;
class CardController;
class CatalogueController;
class CataloguePanel;
class ClickableImage;
class CourseSources;
class FeedStore;
class DictationPanel;
class DownloadController;
class ListeningClock;
class MprisService;
class PageRefresher;
class SecretStore;
class SettingsDialog;
class PlaybackController;
class PlayerPanel;
class PracticeMenu;
class PracticeRecord;
class PracticeRecordDialog;
class HardSentencesDialog;
class SentenceController;
class TrainingMode;
class TranscriptPanel;

// The main window: the article page with the player controls below it on the left, the
// catalogue and the news on the right, and the menus. It puts the parts together and ends
// them when it closes; the parts and their controllers do the work.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kDefaultClientWidth = 794;
    static constexpr int kDefaultClientHeight = 558;

    explicit MainWindow(AppServices services, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Plays a file of the learner's own in place of an article (the file menu, a file dropped
    // on the window, or one named on the command line).
    void openLocalAudio(const QString& path);
    // Adds a course folder to the catalogue, remembered for later runs.
    void openCourseFolder(const QString& path);
    // Adds a podcast feed (http or https) to the catalogue, remembered for later runs.
    void addPodcastFeed(const QString& url);
    // Uses a transcript file of the learner's own for the audio that is open, now and whenever
    // that audio opens again.
    void attachTranscript(const QString& path);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* buildRightColumn();
    void createMenus();
    void connectParts();
    void startBackgroundWork();
    void openWebSite();
    void showAbout();
    void showSettings();
    void showPracticeRecord();
    void showHardSentences();
    // Opens the audio file at path (unless it is the one open) and plays it from positionMs.
    void openAudioAt(const QString& path, qint64 positionMs);
    // Counts a sentence practised, once however often it is heard again in a row.
    void countSentence(const QString& which);
    // The manual proxy's password, from the secret store, when the settings name a user.
    void readProxyPassword();
    void startUpdater();
    void chooseLocalAudio();
    void chooseCourseFolder();
    void choosePodcastFeed();
    void chooseTranscript();
    void showArticleMenu(const ArticleRef& article, const QPoint& globalPos);
    void deleteAudio(const ArticleRef& article);
    void markDownloadedArticles();
    // The audio to play now, with where its transcript is or would be kept (its name without
    // extension).
    void offerAudio(const QString& url, const QString& path, const QString& transcriptBase,
                    AudioOrigin origin);
    // The files the transcript of audioPath may be in, the learner's own first.
    QStringList transcriptFiles(const QString& audioPath) const;
    // The sentence list beside an article, when the learner wants it and there are sentences.
    void placeTranscript();

    AppServices m_services;
    std::unique_ptr<AppSettings> m_settings;
    CataloguePanel* m_cataloguePanel = nullptr;
    ArticleView* m_articleViewer = nullptr;
    PlayerPanel* m_playerPanel = nullptr;
    ClickableImage* m_logoLink = nullptr;
    DownloadController* m_downloads = nullptr;
    PlaybackController* m_playback = nullptr;
    SentenceController* m_sentences = nullptr;
    TrainingMode* m_training = nullptr;
    DictationPanel* m_dictation = nullptr;
    TranscriptPanel* m_transcript = nullptr;
    ArticleController* m_articles = nullptr;
    CatalogueController* m_catalogue = nullptr;
    CourseSources* m_sources = nullptr;
    std::unique_ptr<FeedStore> m_feeds;
    bool m_usingSampleCourse = false;
    CardController* m_cards = nullptr;
    CardActions* m_cardActions = nullptr;
    PracticeMenu* m_practiceMenu = nullptr;
    MprisService* m_mpris = nullptr;
    std::unique_ptr<PageRefresher> m_pageRefresher;
    QPointer<AboutDialog> m_about;
    QPointer<SettingsDialog> m_settingsDialog;
    // The clock goes first: it hands the record what it counted last.
    std::unique_ptr<PracticeRecord> m_record;
    std::unique_ptr<ListeningClock> m_listening;
    QPointer<PracticeRecordDialog> m_recordDialog;
    QPointer<HardSentencesDialog> m_hardSentences;
    QString m_lastSentenceCounted;
    SecretStore* m_secrets = nullptr;
    bool m_lastArticleOffered = false;
    QString m_transcriptBase;
    QAction* m_openTranscript = nullptr;
};

} // namespace kb
