/*
 * Splits a plug-in message into path and reason, joins the two again as the shape asks, and sends
 * the line through passOn or complain by who worded it.
 */
#include "failure.h"

#include "cli/output/messages.h"

namespace corvalin {

Failure Failure::fromPluginMessage(const std::string& message, const std::string& path) {
    const std::string after = ": " + path;
    // The strict size test keeps the reason from ending up empty. With path "a.flv", "bad tag:
    // a.flv" gives the reason "bad tag".
    if (!path.empty() && message.size() > after.size() && message.ends_with(after))
        return {path, message.substr(0, message.size() - after.size()), Shape::BeforePath, true};
    return {path, message, Shape::Alone, true};
}

std::string Failure::text() const {
    switch (shape) {
        case Shape::AfterPath:
            return path + ": " + reason;
        case Shape::BeforePath:
            return reason + ": " + path;
        case Shape::Alone:
            break;
    }
    return reason;
}

std::string Failure::textAbout(const std::string& in) const {
    // A failure about another path gets in put first: "a.flv: out.flv: disk full".
    const bool named = path == in && (shape == Shape::AfterPath || shape == Shape::BeforePath);
    return named ? text() : in + ": " + text();
}

void tell(const Failure& failure) {
    if (failure.fromPlugin)
        passOn(failure.text());
    else
        complain(failure.text());
}

void tellAbout(const Failure& failure, const std::string& in) {
    if (failure.fromPlugin)
        passOn(failure.textAbout(in));
    else
        complain(failure.textAbout(in));
}

}  // namespace corvalin
