#pragma once

#include <QCoreApplication>
#include <QString>

namespace kb {

class AudioError;
class ContentError;
class HttpError;

// Words the failures content/ and audio/ report, in the learner's language.
class ErrorText {
    Q_DECLARE_TR_FUNCTIONS(ErrorText)
public:
    static QString of(const ContentError& error);
    static QString of(const AudioError& error);
    // A request that failed, worded whole for a sentence of the window's ("无法打开这篇文章：%1");
    // an answer's status line is given as it came.
    static QString of(const HttpError& error);

private:
    // What a feed is instead, or why it cannot be read.
    static QString feedFault(const ContentError& error);
    // Why a connection could not be made, from the system's error number.
    static QString connectionReason(int systemError);
};

} // namespace kb
