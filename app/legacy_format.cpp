// The constants of the previous generation's link format: the order of its 64
// packed symbols and its two check formulas. They are not known to this
// program, so both legacy forms are refused at the step that needs them; this
// is the one place to supply them, and nothing else in the decoder changes.
#include "app/legacy_link.h"

namespace tw::app {

const LegacyFormat& legacyFormat() {
    static const LegacyFormat format{};
    return format;
}

}  // namespace tw::app
