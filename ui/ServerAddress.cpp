#include "ui/ServerAddress.h"

#include <QUrl>

namespace kb {

bool isWebAddress(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const bool web = url.scheme() == u"http" || url.scheme() == u"https";
    return url.isValid() && web && !url.host().isEmpty() && url.userInfo().isEmpty();
}

std::optional<QString> serverBaseFrom(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!isWebAddress(text) || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    QString base = text.trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

} // namespace kb
