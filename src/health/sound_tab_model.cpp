#include "health/sound_tab_model.h"

namespace velnora {

LevelBand LevelBandOf(float level) {
    if (level < 0.6f) return LevelBand::Green;
    if (level < 0.9f) return LevelBand::Yellow;
    return LevelBand::Red;
}

bool SoundButtonsStack(float availableWidth) { return availableWidth < 410.0f; }

bool AudioErrorLatch::ShouldOpen(std::optional<bool> present) {
    if (!present) return false;
    if (*present) {
        acknowledged_ = false;
        return false;
    }
    if (open_ || acknowledged_) return false;
    open_ = true;
    return true;
}

}  // namespace velnora
