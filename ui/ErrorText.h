#pragma once

#include <QCoreApplication>
#include <QString>

namespace kb {

class ContentError;

// Words the failures content/ reports, in the learner's language.
class ErrorText {
    Q_DECLARE_TR_FUNCTIONS(ErrorText)
public:
    static QString of(const ContentError& error);

private:
    // What a feed is instead, or why it cannot be read.
    static QString feedFault(const ContentError& error);
};

} // namespace kb
