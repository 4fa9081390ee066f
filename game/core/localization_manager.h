#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/runtime/component.h"
#include "engine/runtime/ref.h"
#include "game/core/registered_component.h"

namespace Vyr::Core {

enum class Language { Russian = 0, English = 1 };

std::string_view LanguageName(Language lang);

// A fixed table of interface words in Russian and English and the current language. The screens
// show literal Russian texts and do not consult it.
class LocalizationManager : public RegisteredComponent<LocalizationManager> {
public:
    struct Entry {
        std::string key;
        std::string russian;
        std::string english;
    };

    static engine::Ref<LocalizationManager> Instance;

    Language CurrentLanguage = Language::Russian;

    // The table, filled once per process, in its fixed order.
    static const std::vector<Entry>& Dict();

    // The text of the current language; the key itself when the table lacks it (keys compare
    // exactly).
    std::string Get(std::string_view key) const;
    void SetLanguage(Language lang);
    // Nothing to refresh: no screen reads the table.
    void UpdateAllUI() {}
};

}  // namespace Vyr::Core
