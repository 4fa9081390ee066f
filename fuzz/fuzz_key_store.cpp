// Whatever lies in a key's file (and whatever name is asked for), the key store gives a 32-byte
// key that it can give again, or nothing; it never writes outside its folder.
#include <unistd.h>

#include <filesystem>

#include "engine/runtime/application.h"
#include "engine/runtime/log.h"
#include "engine/storage/files.h"
#include "engine/storage/key_store.h"
#include "fuzz/fuzz_common.h"

using engine::storage::KeyStore;

VYR_FUZZ_ENTRY {
    static const std::filesystem::path folder = UseTempDataFolder("keys");
    if (size < 1) return 0;
    const std::size_t nameLength = data[0] % 16;
    if (size < 1 + nameLength) return 0;
    const std::string name(AsText(data + 1, nameLength));
    const std::string_view content = AsText(data + 1 + nameLength, size - 1 - nameLength);

    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    std::filesystem::create_directories(KeyStore::Folder(), ec);
    VYR_FUZZ_CHECK(engine::storage::WriteFileAtomic(KeyStore::Folder() / "k.key", content));
    const auto fixed = KeyStore::GetOrCreateKey("k");
    VYR_FUZZ_CHECK(fixed.has_value());
    if (content.size() == fixed->size())
        VYR_FUZZ_CHECK(
            std::equal(content.begin(), content.end(), fixed->begin(),
                       [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; }));
    VYR_FUZZ_CHECK(KeyStore::GetOrCreateKey("k") == fixed);

    const auto named = KeyStore::GetOrCreateKey(name);
    if (named) VYR_FUZZ_CHECK(KeyStore::GetOrCreateKey(name) == named);
    // Nothing appears beside the key store's folder.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        VYR_FUZZ_CHECK(entry.path().filename() == "keystore");
    return 0;
}
