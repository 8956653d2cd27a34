// corvalin doctor beside open: both through the built module, as corvalin
// runs them, on the same file in the same rounds.
#pragma once

#include <filesystem>

namespace corvalin::bench {

// Prints the medians and the median ratio of doctor to open. False when the
// module cannot be loaded or doctor finds an error in the file.
bool compareDoctorWithOpen(const std::filesystem::path& path, int rounds);

}  // namespace corvalin::bench
