// open's status by its name in a failed expectation, not as its bytes.
#pragma once

#include <ostream>

#include "analysis/tag_scan.h"

namespace corvalin {

inline void PrintTo(OpenStatus status, std::ostream* out) {
    switch (status) {
        case OpenStatus::Opened:
            *out << "Opened";
            return;
        case OpenStatus::CannotOpen:
            *out << "CannotOpen";
            return;
        case OpenStatus::NotFlv:
            *out << "NotFlv";
            return;
        case OpenStatus::OutOfMemory:
            *out << "OutOfMemory";
            return;
    }
    *out << "OpenStatus " << int(status);
}

}  // namespace corvalin
