// Why something about one file failed, kept as its parts: the path it is
// about and the reason without it. The line is composed from them where it
// is said, once, and a batch groups the files that failed alike by the
// reason alone.
#pragma once

#include <string>
#include <utility>

namespace corvalin {

struct Failure {
    enum class Shape {
        AfterPath,   // "PATH: REASON", as corvalin says it
        BeforePath,  // "REASON: PATH", as the plug-in's messages name the file
        Alone,       // the reason is the whole line: "x.flv is a folder"
    };

    std::string path;
    std::string reason;
    Shape shape = Shape::AfterPath;
    bool fromPlugin = false;  // the plug-in's message, passed on as it gave it

    static Failure about(std::string path, std::string reason) {
        return {std::move(path), std::move(reason), Shape::AfterPath, false};
    }
    static Failure sentence(std::string path, std::string line) {
        return {std::move(path), std::move(line), Shape::Alone, false};
    }
    // A message the plug-in reported while it opened path. Its text comes
    // through the host's error callback and is the plug-in's to word; where
    // it ends with the path, the reason is what comes before.
    static Failure fromPluginMessage(const std::string& message, const std::string& path);

    // The line, with the path where the shape puts it.
    std::string text() const;
    // The line about the input file in: it names in once, first unless the
    // line names it already.
    std::string textAbout(const std::string& in) const;
    // The line with the path left out, so that failures alike in different
    // files read alike; a whole line stays as it is.
    const std::string& withoutPath() const { return reason; }
};

// The failure on standard error: the plug-in's message as it gave it, our
// own after "corvalin: ".
void tell(const Failure& failure);
// The same with the line about the input file in.
void tellAbout(const Failure& failure, const std::string& in);

}  // namespace corvalin
