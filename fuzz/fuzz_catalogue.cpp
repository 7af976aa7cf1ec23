// The catalogue reader fed arbitrary lists, and the path confinement fed the same lines as
// server-given paths.
#include "FuzzChecks.h"
#include "common/Error.h"
#include "content/Catalogue.h"
#include "content/SafePath.h"
#include "content/TextCodec.h"
#include "content/TextLines.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

using namespace kb;
using kb::fuzz::expect;

namespace {

// Records the tree and checks that it stays a tree: every parent was handed out before.
class RecordingSink : public CatalogueSink {
public:
    int addNode(int parent, const std::string& caption, const std::string& data) override {
        expect(parent == kTopLevel || (parent >= 0 && parent < static_cast<int>(parents.size())),
               "a parent is the top level or a node added before", caption);
        parents.push_back(parent);
        captions.push_back(caption);
        datas.push_back(data);
        return static_cast<int>(parents.size()) - 1;
    }
    void newerVersionAnnounced(const std::string& latestVersion) override {
        expect(latestVersion != kAppVersion, "only another version is reported", latestVersion);
        ++versionReports;
    }

    static constexpr const char* kAppVersion = "0.1.0.0";
    std::vector<int> parents;
    std::vector<std::string> captions;
    std::vector<std::string> datas;
    int versionReports = 0;
};

void checkConfinedPath(std::string_view relative) {
    static const std::filesystem::path folder = "/srv/kestrin-box";
    const std::optional<std::filesystem::path> joined = confinedPath(folder, relative);
    if (!joined)
        return;
    // A confined path is the folder plus the given segments, each a plain name: nothing
    // climbs out, nothing is absolute, nothing is lost or added.
    const std::filesystem::path rest = joined->lexically_relative(folder);
    expect(!rest.empty() && rest.is_relative(), "a confined path lies inside the folder", relative);
    std::string rejoined;
    for (const auto& part : rest) {
        const std::string name = part.string();
        expect(isPlainFileName(name), "every segment is a plain name", relative);
        expect(name != "." && name != "..", "no dot segments", relative);
        rejoined += (rejoined.empty() ? "" : "/") + name;
    }
    expect(rejoined == relative, "the joined path is exactly the given one", relative);
    expect(joined->lexically_normal() == *joined, "a confined path needs no normalising", relative);
}

void checkPlainName(std::string_view name) {
    if (!isPlainFileName(name))
        return;
    expect(!name.empty() && name != "." && name != "..", "plain names are real names", name);
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        expect(c != '/' && c != '\\' && u >= 0x20 && u != 0x7F, "plain names hold no separators or controls",
               name);
    }
    expect(std::filesystem::path(std::string(name)).filename() == std::string(name),
           "a plain name is one file name", name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = splitLines(decodeListBytes(bytes));
    RecordingSink sink;
    try {
        readCatalogue(lines, RecordingSink::kAppVersion, sink);
    } catch (const Error&) {
        // A line that cannot be read ends the reading; what came before stays.
    }
    expect(sink.parents.size() <= lines.size(), "at most one node per line");
    for (std::size_t i = 0; i < sink.parents.size(); ++i)
        expect(sink.parents[i] < static_cast<int>(i), "parents come before their children");

    for (const auto& line : lines) {
        checkConfinedPath(line);
        checkPlainName(line);
    }
    checkConfinedPath(bytes);
    checkPlainName(bytes);
    return 0;
}
