// The journey parser: scripts are read from files anyone may edit; any text is parsed or refused
// with a reason, and an accepted timeout is a finite number of seconds within the runner's range.
#include <cmath>

#include "app/lib/journey.h"
#include "fuzz/fuzz_common.h"

VYR_FUZZ_ENTRY {
    std::string error;
    auto journey = Vyr::App::ParseJourney(AsText(data, size), "fuzz", error);
    if (!journey) {
        VYR_FUZZ_CHECK(!error.empty());
        return 0;
    }
    VYR_FUZZ_CHECK(std::isfinite(journey->timeoutSeconds));
    VYR_FUZZ_CHECK(journey->timeoutSeconds > 0 && journey->timeoutSeconds <= 3600);
    return 0;
}
