#include "arguments.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "cli/output/messages.h"

namespace corvalin {

namespace {

struct OptionRule {
    const char* name;
    bool takesValue;
    std::array<const char*, 5> commands;  // where it is allowed; "*" everywhere
};

constexpr OptionRule options[] = {
    {"--plugin", true, {"*"}},
    {"--show-report", false, {"*"}},
    {"--help", false, {"*"}},
    {"-h", false, {"*"}},
    {"--no-report", false, {"index", "check"}},
    {"--json", false, {"index", "doctor"}},
    {"--audio", true, {"extract"}},
    {"--video", true, {"extract"}},
    {"--force", false, {"convert", "extract"}},
    {"--to", true, {"convert"}},
    {"--summary", false, {"doctor"}},
    {"--decode", false, {"doctor"}},
    {"--at", true, {"frame"}},
    {"--number", true, {"frame"}},
    {"-o", true, {"frame", "sheet"}},
    {"--output", true, {"frame", "sheet"}},
    {"--version", false, {"version"}},
};

constexpr const char* commands[] = {"info",  "index", "extract", "check", "doctor",  "convert",
                                    "frame", "sheet", "decode",  "help",  "version", "where"};

bool allowedIn(const OptionRule& option, const std::string& command) {
    for (const char* where : option.commands)
        if (where && (std::string(where) == "*" || command == where)) return true;
    return false;
}

bool isCommand(const std::string& word) {
    return std::find_if(std::begin(commands), std::end(commands),
                        [&](const char* c) { return word == c; }) != std::end(commands);
}

// The edits (a letter left out, added, changed, or two swapped) that turn a
// into b.
size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// "; did you mean NAME?" for the name nearest to word, when it is near
// enough to be a slip of the fingers; empty otherwise.
std::string nearest(const std::string& word, const std::vector<std::string>& names) {
    const std::string* best = nullptr;
    size_t bestDistance = 0;
    for (const std::string& name : names) {
        const size_t distance = editDistance(word, name);
        if (!best || distance < bestDistance) {
            best = &name;
            bestDistance = distance;
        }
    }
    // Two slips at most, and fewer than half the letters.
    if (!best || bestDistance == 0 || bestDistance > 2 || 2 * bestDistance >= best->size())
        return "";
    return "; did you mean " + *best + "?";
}

// The options a command takes, or every option when it is not known yet.
std::vector<std::string> optionsOf(const std::string& command) {
    std::vector<std::string> names;
    for (const OptionRule& option : options)
        if (!isCommand(command) || allowedIn(option, command)) names.push_back(option.name);
    return names;
}

using Options = std::vector<std::pair<std::string, std::string>>;  // names and values

// The words into the command, its files and the options given with their
// values, in order; false with error on an option that is none or lacks its
// value.
bool readWords(const std::vector<std::string>& words, Arguments& arguments, Options& given,
               std::string& error) {
    bool optionsEnded = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            if (arguments.command.empty() && !optionsEnded)
                arguments.command = word;
            else
                arguments.files.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        const size_t equals = word.find('=');
        const std::string name = word.substr(0, equals);
        const OptionRule* rule = nullptr;
        for (const OptionRule& option : options)
            if (name == option.name) rule = &option;
        if (!rule) {
            // The command may come after the option; the first word that is one.
            std::string command = arguments.command;
            for (size_t j = i + 1; command.empty() && j < words.size(); ++j)
                if (isCommand(words[j])) command = words[j];
            error = "unknown option " + name + nearest(name, optionsOf(command));
            return false;
        }
        std::string value;
        if (rule->takesValue) {
            if (equals != std::string::npos) {
                value = word.substr(equals + 1);
            } else if (i + 1 < words.size()) {
                value = words[++i];
            } else {
                error = name + " needs a value";
                return false;
            }
        } else if (equals != std::string::npos) {
            error = name + " takes no value";
            return false;
        }
        given.emplace_back(name, value);
    }
    // "--" before the command still lets the first word be the command.
    if (arguments.command.empty() && !arguments.files.empty()) {
        arguments.command = arguments.files.front();
        arguments.files.erase(arguments.files.begin());
    }
    return true;
}

// The options into the fields of arguments; false with error on one that
// the command does not take.
bool applyOptions(const Options& given, Arguments& arguments, std::string& error) {
    for (const auto& [name, value] : given) {
        const OptionRule* rule = nullptr;
        for (const OptionRule& option : options)
            if (name == option.name) rule = &option;
        if (!arguments.command.empty() && !allowedIn(*rule, arguments.command)) {
            error = name + " is not an option of " + arguments.command;
            return false;
        }
        // where loads no module and reads no FLV file: it takes only the help.
        if (arguments.command == "where" && name != "--help" && name != "-h") {
            error = name + " is not an option of where";
            return false;
        }
        if (name == "--plugin") arguments.modulePath = value;
        if (name == "--show-report") arguments.showReport = true;
        if (name == "--no-report") arguments.noReport = true;
        if (name == "--help" || name == "-h") arguments.help = true;
        if (name == "--version") arguments.version = true;
        if (name == "--json") arguments.json = true;
        if (name == "--audio") arguments.audioOut = value;
        if (name == "--video") arguments.videoOut = value;
        if (name == "--force") arguments.force = true;
        if (name == "--to") arguments.toFolder = value;
        if (name == "--summary") arguments.summary = true;
        if (name == "--decode") arguments.decode = true;
        if (name == "--at") arguments.frameTime = value;
        if (name == "--number") arguments.frameNumber = value;
        if (name == "-o" || name == "--output") arguments.output = value;
    }
    return true;
}

// What is wrong with a command line whose options are all known: no
// command or an unknown one, a file too many or missing, an option that the
// command needs. Nothing when it is right; "--version" alone becomes the
// command version.
std::optional<std::string> misuseOf(Arguments& arguments) {
    if (arguments.command.empty() && arguments.version) arguments.command = "version";
    if (arguments.command.empty())
        return arguments.help ? std::nullopt : std::optional<std::string>("no command given");
    std::vector<std::string> commandNames(std::begin(commands), std::end(commands));
    if (!isCommand(arguments.command))
        return "unknown command " + arguments.command + nearest(arguments.command, commandNames);
    if (arguments.command == "help" && !arguments.files.empty() &&
        !isCommand(arguments.files.front()))
        return "there is no command " + arguments.files.front() +
               nearest(arguments.files.front(), commandNames);
    if (arguments.help || arguments.command == "help") return std::nullopt;
    if (arguments.command == "version") {
        if (!arguments.files.empty()) return "version takes no file";
        return std::nullopt;
    }

    if (arguments.command == "where") {
        if (arguments.files.size() > 1) return "where takes one folder at most";
        return std::nullopt;
    }

    if (arguments.files.empty()) {
        // doctor and convert --to walk folders too.
        const bool takesFolders =
            arguments.command == "doctor" || (arguments.command == "convert" && arguments.toFolder);
        return arguments.command + (takesFolders ? " needs a file or a folder" : " needs a file");
    }
    // extract IN OUT: the file to write without the option that names it.
    if (arguments.command == "extract" && arguments.files.size() == 2 && !arguments.audioOut &&
        !arguments.videoOut) {
        const std::string& out = arguments.files[1];
        const bool video = out.size() >= 4 && out.compare(out.size() - 4, 4, ".raw") == 0;
        return std::string(
                   "extract takes the file to write after --audio or --video: corvalin "
                   "extract ") +
               arguments.files[0] + (video ? " --video " : " --audio ") + out;
    }
    const bool onePicture = arguments.command == "frame" || arguments.command == "sheet";
    if ((arguments.command == "index" || arguments.command == "extract" || onePicture ||
         arguments.command == "decode") &&
        arguments.files.size() > 1)
        return arguments.command + " takes one file at a time";
    if (arguments.command == "convert" && !arguments.toFolder && arguments.files.size() != 2)
        return "convert takes one FLV file and the AVI file to write, or --to FOLDER and the "
               "files and folders to convert";
    if (arguments.toFolder && arguments.toFolder->empty())
        return "--to needs the folder to write the AVI files in";
    if (onePicture && (!arguments.output || arguments.output->empty()))
        return arguments.command + " needs -o OUT.png, the PNG file to write";
    if (arguments.command == "frame" && !arguments.frameNumber == !arguments.frameTime)
        return "frame needs either --at SECONDS or --number N";
    if (arguments.command == "extract" && !arguments.audioOut && !arguments.videoOut)
        return "extract needs --audio OUT or --video OUT";
    return std::nullopt;
}

}  // namespace

std::string usageHint(const std::vector<std::string>& words) {
    for (const std::string& word : words)
        if (isCommand(word) && word != "help") return "Try 'corvalin help " + word + "'.";
    return "Try 'corvalin help'.";
}

int wrongUse(const std::string& text, const std::vector<std::string>& words) {
    complain(text);
    std::fprintf(stderr, "%s\n", usageHint(words).c_str());
    return ExitUsage;
}

std::optional<Arguments> parseArguments(const std::vector<std::string>& words, std::string& error) {
    Arguments arguments;
    Options given;
    if (!readWords(words, arguments, given, error) || !applyOptions(given, arguments, error))
        return std::nullopt;
    if (std::optional<std::string> misuse = misuseOf(arguments)) {
        error = *misuse;
        return std::nullopt;
    }
    return arguments;
}

}  // namespace corvalin
