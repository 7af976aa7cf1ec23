#include "content/ServerApi.h"

namespace kb {

std::string catalogueUrl(const std::string& base) { return base + "/index.php"; }
std::string refreshListUrl(const std::string& base) { return base + "/updatehtml.php"; }
std::string articlePageUrl(const std::string& base, const std::string& articleId)
{
    return base + "/art.php?artid=" + articleId;
}
std::string audioAddressUrl(const std::string& base, const std::string& articleId)
{
    return base + "/res.php?artid=" + articleId;
}

} // namespace kb
