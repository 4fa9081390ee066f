// The two claims read from a stored bearer token.
#include "fuzz/fuzz_common.h"
#include "game/account/token_claims.h"

using Vyr::Core::TokenClaims;

VYR_FUZZ_ENTRY {
    const std::string_view token = AsText(data, size);
    (void)TokenClaims::DecodePayload(token);
    if (auto role = TokenClaims::Role(token)) VYR_FUZZ_CHECK(!role->empty());
    VYR_FUZZ_CHECK(TokenClaims::Uid(token) >= 0);
    return 0;
}
