/*
 * Folds case with the system's invariant upper-case mapping, which does not depend on the user's
 * locale, and passes JSON text through unchanged.
 */
#include "cli/platform/names.h"

#include "cli/platform/windows/system.h"
#include "base/wide_text.h"

namespace corvalin::platform {

std::string jsonText(const std::string& text) { return text; }

std::string caseFolded(const std::string& text) {
    const std::wstring wide = fromUtf8(text);
    if (wide.empty()) return text;
    // This first call only measures. As the input length is given without a null, the result has
    // none either.
    const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(),
                                     int(wide.size()), nullptr, 0, nullptr, nullptr, 0);
    if (length <= 0) return text;
    std::wstring upper(size_t(length), L'\0');
    LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(), int(wide.size()),
                  upper.data(), length, nullptr, nullptr, 0);
    return toUtf8(upper);
}

}  // namespace corvalin::platform
