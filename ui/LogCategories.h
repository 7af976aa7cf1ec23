#pragma once

#include <QLoggingCategory>

// The window's log lines by area, so one area can be made louder or quiet with QT_LOGGING_RULES
// (for example "kb.speech.debug=true").
Q_DECLARE_LOGGING_CATEGORY(kbArticle)
Q_DECLARE_LOGGING_CATEGORY(kbCatalogue)
Q_DECLARE_LOGGING_CATEGORY(kbTranscript)
Q_DECLARE_LOGGING_CATEGORY(kbSpeech)
Q_DECLARE_LOGGING_CATEGORY(kbAnalysis)
