// The video's constant frame rate, from the tags' uneven timestamps.
#pragma once

#include <vector>

#include "analysis/flv_file_data.h"

namespace corvalin {

// Works out the constant frame rate, fills timestamp gaps with empty frames
// where that fits the timestamps better, and records the rates and the largest
// timing error.
void analyzeFrameTiming(std::vector<TagEntry>& videoTags, double& frameRate,
                        double& actualFrameRate, double& maxSyncError);

}  // namespace corvalin
