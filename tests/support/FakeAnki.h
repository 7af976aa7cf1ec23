#pragma once

#include "tests/support/AnkiPackageReader.h"
#include "tests/support/LoopbackServer.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

namespace kb::test {

// The AnkiConnect add-on (API version 6) on 127.0.0.1 as its documentation describes it, over
// a fresh Anki profile: the deck "Default" and Anki's stock note types. It keeps what it is
// asked to make (decks, note types, notes, media) and refuses what the add-on refuses, in the
// add-on's words: a wrong or missing API key when one is set, an action it does not know, a
// note for a deck or note type that is not there, a note whose first field is empty, a
// duplicate. Every request is recorded. A script may answer a request in place of the add-on
// (a broken answer, another status), returning nothing to leave it to the add-on.
class FakeAnki {
public:
    using json = nlohmann::json;
    // A raw HTTP answer for the request, or nothing for the add-on's own.
    using Script = std::function<std::optional<std::string>(const json& request)>;

    struct Note {
        std::int64_t id = 0;
        std::string deck;
        std::string noteType;
        // In the note type's order.
        std::vector<std::pair<std::string, std::string>> fields;
        std::vector<std::string> tags;
        // The field's value, "" for a field the note type does not have.
        std::string field(const std::string& name) const {
            for (const auto& [fieldName, value] : fields)
                if (fieldName == name)
                    return value;
            return {};
        }
    };

    static std::string ok(const json& result) {
        return LoopbackServer::response("HTTP/1.1 200 OK",
                                        json{{"result", result}, {"error", nullptr}}.dump(),
                                        {"Content-Type: application/json"});
    }
    static std::string refused(const std::string& error) {
        return LoopbackServer::response("HTTP/1.1 200 OK", json{{"result", nullptr}, {"error", error}}.dump(),
                                        {"Content-Type: application/json"});
    }

    explicit FakeAnki(Script script = {})
        : script_(std::move(script))
        , server_([this](ServerConnection& connection) { serve(connection); }) {}

    // From now on every request must carry this key, as with "apiKey" set in the add-on's
    // configuration.
    void requireKey(const std::string& key) {
        std::lock_guard lock(mutex_);
        apiKey_ = key;
    }

    std::string address() const {
        const std::string url = server_.url("/");
        return url.substr(0, url.size() - 1);
    }
    std::vector<json> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::vector<std::string> actions() const {
        std::vector<std::string> out;
        for (const json& request : requests())
            out.push_back(request.value("action", ""));
        return out;
    }
    std::vector<std::string> heads() const { return server_.requests(); }

    std::vector<std::string> decks() const {
        std::lock_guard lock(mutex_);
        return decks_;
    }
    std::vector<std::string> noteTypes() const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> names;
        for (const auto& [name, fields] : noteTypes_)
            names.push_back(name);
        return names;
    }
    std::vector<std::string> fieldsOf(const std::string& noteType) const {
        std::lock_guard lock(mutex_);
        const auto it = findNoteType(noteType);
        return it != noteTypes_.end() ? it->second : std::vector<std::string>{};
    }
    std::vector<Note> notes() const {
        std::lock_guard lock(mutex_);
        return notes_;
    }
    // Media files by name, as stored.
    std::map<std::string, std::string> media() const {
        std::lock_guard lock(mutex_);
        return media_;
    }

private:
    using NoteTypes = std::vector<std::pair<std::string, std::vector<std::string>>>;

    // What the add-on raises; it becomes the answer's "error".
    struct Refusal {
        std::string text;
    };

    void serve(ServerConnection& connection) {
        while (const auto head = connection.readRequest()) {
            const auto body = connection.readBody(*head);
            if (!body)
                return;
            const json request = json::parse(*body, nullptr, false);
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            std::optional<std::string> answer;
            if (script_)
                answer = script_(request);
            if (!connection.send(answer ? *answer : handle(request)))
                return;
        }
    }

    std::string handle(const json& request) {
        std::lock_guard lock(mutex_);
        try {
            if (!request.is_object())
                throw Refusal{"request is not an object"};
            const std::string action = request.value("action", "");
            const json key = request.contains("key") ? request["key"] : json();
            const json wanted = apiKey_ ? json(*apiKey_) : json();
            // As the add-on does: the key must equal its own, none when it has none.
            if (key != wanted && action != "requestPermission")
                throw Refusal{"valid api key must be provided"};
            const json params = request.contains("params") ? request["params"] : json::object();
            return ok(act(action, params));
        } catch (const Refusal& r) {
            return refused(r.text);
        }
    }

    // Python's words for a missing argument, as the add-on passes them on.
    static const json& param(const json& params, const std::string& action, const char* name) {
        if (!params.is_object() || !params.contains(name))
            throw Refusal{action + "() missing 1 required positional argument: '" + name + "'"};
        return params[name];
    }

    json act(const std::string& action, const json& params) {
        if (action == "version")
            return 6;
        if (action == "deckNames")
            return decks_;
        if (action == "createDeck")
            return createDeck(param(params, action, "deck").get<std::string>());
        if (action == "modelNames")
            return noteTypeNames();
        if (action == "modelFieldNames") {
            const std::string name = param(params, action, "modelName").get<std::string>();
            const auto it = findNoteType(name);
            if (it == noteTypes_.end())
                throw Refusal{"model was not found: " + name};
            return it->second;
        }
        if (action == "createModel")
            return createModel(params);
        if (action == "storeMediaFile")
            return storeMedia(params);
        if (action == "addNote")
            return addNote(param(params, action, "note"));
        throw Refusal{"unsupported action"};
    }

    json noteTypeNames() const {
        json names = json::array();
        for (const auto& [name, fields] : noteTypes_)
            names.push_back(name);
        return names;
    }

    NoteTypes::const_iterator findNoteType(const std::string& name) const {
        return std::find_if(noteTypes_.begin(), noteTypes_.end(),
                            [&](const auto& type) { return type.first == name; });
    }

    std::int64_t deckId(const std::string& name) const {
        const auto it = std::find(decks_.begin(), decks_.end(), name);
        return it == decks_.end() ? 0 : kFirstId + (it - decks_.begin());
    }

    std::int64_t createDeck(const std::string& name) {
        // A deck that is there stays as it is; the decks above a new one are made with it.
        for (std::size_t at = name.find("::"); at != std::string::npos; at = name.find("::", at + 2))
            if (deckId(name.substr(0, at)) == 0)
                decks_.push_back(name.substr(0, at));
        if (deckId(name) == 0)
            decks_.push_back(name);
        return deckId(name);
    }

    json createModel(const json& params) {
        const std::string name = param(params, "createModel", "modelName").get<std::string>();
        const json& fields = param(params, "createModel", "inOrderFields");
        const json& cards = param(params, "createModel", "cardTemplates");
        if (fields.empty())
            throw Refusal{"Must provide at least one field for inOrderFields"};
        if (cards.empty())
            throw Refusal{"Must provide at least one card for cardTemplates"};
        if (findNoteType(name) != noteTypes_.end())
            throw Refusal{"Model name already exists"};
        noteTypes_.emplace_back(name, fields.get<std::vector<std::string>>());
        return {{"name", name}, {"flds", fields}, {"tmpls", cards}};
    }

    static std::string base64Decoded(const std::string& text) {
        std::string out(text.size(), '\0');
        const int length =
            EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
        if (length < 0)
            throw Refusal{"Incorrect padding"};
        const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with("=") ? 1 : 0;
        out.resize(std::size_t(length) - padding);
        return out;
    }

    std::string storeMedia(const json& params) {
        const std::string name = param(params, "storeMediaFile", "filename").get<std::string>();
        if (!params.contains("data") || !params["data"].is_string() ||
            params["data"].get<std::string>().empty())
            throw Refusal{"You must provide a \"data\", \"path\", or \"url\" field."};
        media_[name] = base64Decoded(params["data"].get<std::string>());
        return name;
    }

    static std::string lower(std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return text;
    }

    static bool blank(const std::string& text) {
        return text.find_first_not_of(" \t\r\n") == std::string::npos;
    }

    std::int64_t addNote(const json& note) {
        const std::string noteType = note.value("modelName", "");
        const auto type = findNoteType(noteType);
        if (type == noteTypes_.end())
            throw Refusal{"model was not found: " + noteType};
        const std::string deck = note.value("deckName", "");
        if (deckId(deck) == 0)
            throw Refusal{"deck was not found: " + deck};

        Note added;
        added.deck = deck;
        added.noteType = noteType;
        for (const std::string& name : type->second)
            added.fields.emplace_back(name, "");
        // Fields are matched by name whatever the case; unknown names are dropped.
        const json fields = note.value("fields", json::object());
        for (const auto& [name, value] : fields.items())
            for (auto& [fieldName, fieldValue] : added.fields)
                if (lower(fieldName) == lower(name)) {
                    fieldValue = value.get<std::string>();
                    break;
                }
        added.tags = note.value("tags", std::vector<std::string>{});
        // Each clip is stored, and its sound tag goes at the end of the fields it names.
        if (note.contains("audio")) {
            const json audio = note["audio"].is_array() ? note["audio"] : json::array({note["audio"]});
            for (const json& clip : audio) {
                const json clipFields = clip.value("fields", json::array());
                if (clipFields.empty())
                    continue;
                const std::string name = storeMedia(clip);
                for (const json& fieldName : clipFields)
                    for (auto& [field, value] : added.fields)
                        if (field == fieldName.get<std::string>())
                            value += "[sound:" + name + "]";
            }
        }

        const json options = note.value("options", json::object());
        if (options.contains("allowDuplicate") && !options["allowDuplicate"].is_boolean())
            throw Refusal{"option parameter \"allowDuplicate\" must be boolean"};
        const bool allowDuplicate = options.value("allowDuplicate", false);
        const bool inDeckOnly = options.value("duplicateScope", "") == "deck";
        const std::string first = added.fields.front().second;
        if (blank(first))
            throw Refusal{"cannot create note because it is empty"};
        const bool duplicate = std::any_of(notes_.begin(), notes_.end(), [&](const Note& other) {
            return other.noteType == noteType && (!inDeckOnly || other.deck == deck) &&
                   withoutTags(other.fields.front().second) == withoutTags(first);
        });
        if (duplicate && !allowDuplicate)
            throw Refusal{"cannot create note because it is a duplicate"};
        added.id = kFirstId + std::int64_t(notes_.size());
        notes_.push_back(added);
        return added.id;
    }

    static constexpr std::int64_t kFirstId = 1700000000000;

    Script script_;
    mutable std::mutex mutex_;
    std::vector<json> requests_;
    std::optional<std::string> apiKey_;
    std::vector<std::string> decks_ = {"Default"};
    NoteTypes noteTypes_ = {
        {"Basic", {"Front", "Back"}},
        {"Basic (and reversed card)", {"Front", "Back"}},
        {"Basic (optional reversed card)", {"Front", "Back", "Add Reverse"}},
        {"Basic (type in the answer)", {"Front", "Back"}},
        {"Cloze", {"Text", "Back Extra"}},
    };
    std::vector<Note> notes_;
    std::map<std::string, std::string> media_;
    LoopbackServer server_;
};

} // namespace kb::test
