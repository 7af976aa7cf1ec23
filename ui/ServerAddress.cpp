#include "ui/ServerAddress.h"

#include <QUrl>

namespace kb {

std::optional<QString> serverBaseFrom(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const bool web = url.scheme() == u"http" || url.scheme() == u"https";
    if (!url.isValid() || !web || url.host().isEmpty() || url.hasQuery() || url.hasFragment() ||
        !url.userInfo().isEmpty())
        return std::nullopt;
    QString base = text.trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    return base;
}

} // namespace kb
