/*
 * Defines the five logging categories the header declares, each under its kb name.
 */
#include "ui/LogCategories.h"

Q_LOGGING_CATEGORY(kbArticle, "kb.article")
Q_LOGGING_CATEGORY(kbCatalogue, "kb.catalogue")
Q_LOGGING_CATEGORY(kbTranscript, "kb.transcript")
Q_LOGGING_CATEGORY(kbSpeech, "kb.speech")
Q_LOGGING_CATEGORY(kbAnalysis, "kb.analysis")
