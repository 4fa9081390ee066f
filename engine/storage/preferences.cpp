/*
 * Keeps typed preferences in a map in memory and converts them to and from a JSON file. The public
 * functions share one Store: they lock its mutex, then reach the values through Bound(), which
 * loads the file when the data folder has changed since the last load. Loading runs through
 * ReadFile and Parse, saving through MoveDamagedAside, Serialize and WriteFileAtomic. Setters and
 * deletions touch memory only. A file that could not be read sets a flag that the next save acts
 * on.
 */
#include "engine/storage/preferences.h"

#include <charconv>
#include <exception>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <variant>

#include "engine/runtime/application.h"
#include "engine/runtime/log.h"
#include "engine/runtime/text.h"
#include "engine/storage/files.h"

namespace engine::storage {
namespace {

using Value = std::variant<std::string, std::int32_t, float>;
using Json = nlohmann::json;

constexpr int kFormat = 1;

// Two digits a byte, high half first: 0x0A becomes "0a". The unsigned cast matters because a
// negative char would index outside the digit table.
std::string ToHex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 0xF]);
    }
    return out;
}

// Reverses ToHex. Each pair must be used up completely: "4g" stops after one digit and refuses the
// whole text, as does an odd length. Empty text gives an empty string.
std::optional<std::string> FromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        const auto [ptr, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
        if (ec != std::errc{} || ptr != hex.data() + i + 2) return std::nullopt;
        out.push_back(static_cast<char>(value));
    }
    return out;
}

// Without a precision, to_chars writes the shortest text that reads back as the same float,
// whatever the locale: 0.1f becomes "0.1". NaN and infinities come out as words that ParseFloat
// accepts.
std::string FloatText(float value) {
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, ec == std::errc{} ? end : buffer);
}

// The whole text must be a number, so "1.5x" and empty text are refused instead of being read in
// part.
std::optional<float> ParseFloat(std::string_view text) {
    float value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

using Values = std::map<std::string, Value, std::less<>>;

// Reads what it can: an entry of an unknown kind or with a bad value is skipped, not fatal.
// Nullopt when the text is not a store at all (not JSON, truncated, another shape).
std::optional<Values> Parse(const std::string& text) {
    Values values;
    // Tested on the raw text, so input nested too deeply never reaches the JSON parser.
    if (engine::text::JsonNestsTooDeep(text)) return std::nullopt;
    Json root = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    // With exceptions off, a syntax error shows up as a discarded value.
    if (root.is_discarded() || !root.is_object()) return std::nullopt;
    const auto entries = root.find("values");
    if (entries == root.end() || !entries->is_object()) return std::nullopt;
    for (const auto& [key, entry] : entries->items()) {
        if (!entry.is_object()) continue;
        const auto type = entry.find("t");
        const auto value = entry.find("v");
        if (type == entry.end() || value == entry.end() || !type->is_string()) continue;
        const auto& kind = type->get_ref<const std::string&>();
        if (kind == "string" && value->is_string()) {
            values[key] = value->get<std::string>();
        } else if (kind == "bytes" && value->is_string()) {
            // Bytes land in the same string alternative as text, so GetString returns both. The
            // kind matters only in the file.
            if (auto bytes = FromHex(value->get_ref<const std::string&>())) values[key] = *bytes;
        } else if (kind == "int" && value->is_number_unsigned()) {
            // The library stores non-negative literals as unsigned and also counts them as
            // integers, so this branch must come first. Read as signed, 18446744073709551615 would
            // become -1 and pass the range check; here it is above INT32_MAX and skipped.
            const auto n = value->get<std::uint64_t>();
            if (n <= INT32_MAX) values[key] = static_cast<std::int32_t>(n);
        } else if (kind == "int" && value->is_number_integer()) {
            const auto n = value->get<std::int64_t>();
            // Negative numbers arrive here. The range test comes before the cast, so -3000000000
            // is skipped, not wrapped into another number.
            if (n >= INT32_MIN && n <= INT32_MAX) values[key] = static_cast<std::int32_t>(n);
        } else if (kind == "float" && value->is_string()) {
            if (auto f = ParseFloat(value->get_ref<const std::string&>())) values[key] = *f;
        }
    }
    return values;
}

// Writes each value with its kind under "t" and its content under "v", the shape Parse expects. A
// new alternative in Value needs a branch here and one there, since the last branch takes whatever
// is left for a float.
std::string Serialize(const Values& values) {
    Json entries = Json::object();
    for (const auto& [key, value] : values) {
        Json entry = Json::object();
        if (const auto* text = std::get_if<std::string>(&value)) {
            // JSON text must be UTF-8; other bytes are kept exactly as hex.
            if (engine::text::IsValidUtf8(*text)) {
                entry["t"] = "string";
                entry["v"] = *text;
            } else {
                entry["t"] = "bytes";
                entry["v"] = ToHex(*text);
            }
        } else if (const auto* n = std::get_if<std::int32_t>(&value)) {
            entry["t"] = "int";
            entry["v"] = *n;
        } else {
            // As text: JSON numbers cannot hold NaN or infinities.
            entry["t"] = "float";
            entry["v"] = FloatText(std::get<float>(value));
        }
        entries[key] = std::move(entry);
    }
    Json root = Json::object();
    root["format"] = kFormat;
    root["values"] = std::move(entries);
    // Keys are checked to be UTF-8 when set, so nothing is replaced; the handler only makes sure
    // that writing can never throw.
    return root.dump(1, '\t', false, Json::error_handler_t::replace);
}

// The values of the current data folder and the state of their file. Its methods do not lock: the
// caller holds the mutex for the whole call and for as long as it uses the reference from Bound().
// Locking inside them would deadlock, because they call each other and std::mutex is not
// recursive.
class Store {
public:
    static Store& Instance() {
        static Store store;
        return store;
    }

    std::mutex mutex;

    // Binds to the current data folder, loading its file when the folder changed.
    Values& Bound() {
        std::filesystem::path dir = Application::persistentDataPath();
        // The flag forces the first load even when the data folder is an empty path, which would
        // equal the initial folder_.
        if (!bound_ || dir != folder_) {
            folder_ = std::move(dir);
            Load();
        }
        return values_;
    }

    // Drops what is in memory and reads the file of the current folder again.
    void Reload() {
        folder_ = Application::persistentDataPath();
        Load();
    }

    std::filesystem::path File() {
        // Called for its effect: it brings folder_ up to date before the path is built.
        Bound();
        return folder_ / kFile;
    }

    bool Save() {
        // Must come before folder_ is used, since it may switch to another folder and load that
        // one's values.
        auto& values = Bound();
        const std::filesystem::path file = folder_ / kFile;
        // The order matters. The folder has to exist for the temporary file, and a damaged file
        // must be out of the way before the rename would replace it. If moving it fails, nothing
        // is written and damaged_ stays set, so the next save tries again.
        if (!EnsureDirectory(folder_, 0700) || !MoveDamagedAside(file) ||
            !WriteFileAtomic(file, Serialize(values), 0600)) {
            Log::Warning("[Prefs] Could not write " + file.string());
            return false;
        }
        return true;
    }

private:
    static constexpr std::string_view kFile = Preferences::kFileName;

    void Load() {
        // Set before reading, so a file that fails to load is reported once and not read again on
        // each access.
        bound_ = true;
        damaged_ = false;
        values_.clear();
        RemoveStaleTemps();
        const std::filesystem::path file = folder_ / kFile;
        std::error_code ec;
        // The link itself is examined, not its target, so a dangling symlink counts as present and
        // is treated as damaged, not as a missing file.
        const auto status = std::filesystem::symlink_status(file, ec);
        if (ec || status.type() == std::filesystem::file_type::not_found) return;
        std::optional<Values> read;
        // An unreadable file and text that Parse refuses both leave this empty and end in the
        // damaged state.
        if (auto text = ReadFile(file)) read = Parse(*text);
        if (read) {
            values_ = std::move(*read);
            return;
        }
        // Kept as evidence: the next save moves it aside instead of overwriting it.
        damaged_ = true;
        Log::Warning("[Prefs] Could not read " + file.string() + "; starting empty");
    }

    bool MoveDamagedAside(const std::filesystem::path& file) {
        if (!damaged_) return true;
        std::error_code ec;
        // The file may have been removed since it was loaded; then there is nothing to keep and
        // the save can go on.
        if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
            damaged_ = false;
            return true;
        }
        std::filesystem::path aside = file;
        aside += ".corrupt";
        // rename() replaces an existing target, so only the latest damaged file is kept.
        std::filesystem::rename(file, aside, ec);
        if (ec) {
            Log::Error("[Prefs] Could not move the unreadable " + file.filename().string() +
                       " aside: " + ec.message());
            return false;
        }
        damaged_ = false;
        Log::Warning("[Prefs] Moved the unreadable " + file.filename().string() + " aside to " +
                     aside.filename().string());
        return true;
    }

    // A crash between creating and renaming the temporary file leaves it behind; it never holds
    // the only copy of anything, so it can go.
    void RemoveStaleTemps() {
        std::error_code ec;
        // The prefix is "preferences.json.tmp-", which neither the store file nor its ".corrupt"
        // copy starts with.
        const std::string prefix = TempPrefixFor(folder_ / kFile);
        // With the error code, a folder that does not exist yet gives an empty range instead of an
        // exception.
        for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
            if (entry.path().filename().string().starts_with(prefix)) {
                std::filesystem::remove(entry.path(), ec);
            }
        }
    }

    bool bound_ = false;
    // True from a failed load until the file has been moved aside or found gone.
    bool damaged_ = false;
    std::filesystem::path folder_;
    Values values_;
};

// T must be one of the alternatives of Value. Setting an existing key replaces its kind as well,
// so an integer stored over a text makes GetString return its default.
template <class T>
void Set(std::string_view key, T value) {
    // A key with other bytes would have them replaced on writing and come back as a different key.
    if (!engine::text::IsValidUtf8(key)) {
        Log::Warning("[Prefs] Ignored a key that is not UTF-8");
        return;
    }
    auto& store = Store::Instance();
    std::lock_guard lock(store.mutex);
    auto& values = store.Bound();
    // The map's transparent comparison looks up the string_view directly; a string is built only
    // for a new key.
    const auto it = values.find(key);
    if (it != values.end()) {
        it->second = Value(std::move(value));
    } else {
        values.emplace(std::string(key), Value(std::move(value)));
    }
}

// Returns a copy, so the result stays valid after the lock is released. Kinds are not converted: a
// value set as the integer 3 gives a float reader its fallback.
template <class T>
T Get(std::string_view key, T fallback) {
    auto& store = Store::Instance();
    std::lock_guard lock(store.mutex);
    auto& values = store.Bound();
    const auto it = values.find(key);
    if (it == values.end()) return fallback;
    if (const auto* value = std::get_if<T>(&it->second)) return *value;
    return fallback;
}

}  // namespace

void Preferences::SetString(std::string_view key, std::string_view value) {
    // The conversion makes T std::string, the alternative that Value holds, and copies the
    // caller's text.
    Set(key, std::string(value));
}

std::string Preferences::GetString(std::string_view key, std::string_view defaultValue) {
    return Get(key, std::string(defaultValue));
}

void Preferences::SetInt(std::string_view key, std::int32_t value) {
    Set(key, value);
}

std::int32_t Preferences::GetInt(std::string_view key, std::int32_t defaultValue) {
    return Get(key, defaultValue);
}

void Preferences::SetFloat(std::string_view key, float value) {
    Set(key, value);
}

float Preferences::GetFloat(std::string_view key, float defaultValue) {
    return Get(key, defaultValue);
}

// True for a value of whatever kind, so a typed getter may still return its default for this key.
bool Preferences::HasKey(std::string_view key) {
    auto& store = Store::Instance();
    std::lock_guard lock(store.mutex);
    auto& values = store.Bound();
    return values.find(key) != values.end();
}

void Preferences::DeleteKey(std::string_view key) {
    auto& store = Store::Instance();
    std::lock_guard lock(store.mutex);
    auto& values = store.Bound();
    if (const auto it = values.find(key); it != values.end()) values.erase(it);
}

// The file keeps its entries until Save(); a Reload() before that brings them back.
void Preferences::DeleteAll() {
    auto& store = Store::Instance();
    std::lock_guard lock(store.mutex);
    store.Bound().clear();
}

bool Preferences::Save() {
    auto& store = Store::Instance();
    std::lock_guard lock(store.mutex);
    return store.Save();
}

void Preferences::Reload() {
    auto& store = Store::Instance();
    std::lock_guard lock(store.mutex);
    store.Reload();
}

// May load the store as a side effect. The file at the returned path need not exist.
std::filesystem::path Preferences::FilePath() {
    auto& store = Store::Instance();
    std::lock_guard lock(store.mutex);
    return store.File();
}

}  // namespace engine::storage
