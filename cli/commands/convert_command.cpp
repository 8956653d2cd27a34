// corvalin convert IN OUT: one FLV file into one AVI file, the way the editor
// saves with direct stream copy; with --to, the batch.
#include <cstdio>
#include <optional>

#include "cli/commands/command_list.h"
#include "cli/commands/convert_batch.h"
#include "cli/commands/convert_file.h"
#include "cli/commands/opening.h"
#include "cli/output/output_file.h"
#include "cli/platform/file_info.h"
#include "cli/platform/interrupts.h"

namespace corvalin {

int runConvert(const Arguments& arguments) {
    if (arguments.toFolder) return runBatchConvert(arguments);
    const std::string& in = arguments.files[0];
    const std::string& outPath = arguments.files[1];
    // A folder where the file belongs: the batch's command was meant.
    if (platform::isFolder(in))
        return wrongUse(in +
                            " is a folder; to convert the FLV files in it, name the folder for "
                            "the AVI files with --to: corvalin convert --to " +
                            outPath + " " + in,
                        {"convert"});
    PluginHost host;
    if (!loadPlugin(arguments, host)) return ExitFailure;
    // The two named the other way round: the FLV file is IN, never OUT.
    if (host.matchesSignature(outPath) && !host.matchesSignature(in))
        return wrongUse(outPath + " is an FLV file and " + in +
                            " is not: convert takes the FLV file first, then the AVI file to "
                            "write: corvalin convert " +
                            outPath + " " + in,
                        {"convert"});
    if (std::optional<std::string> refused = outputRefusal(in, outPath, arguments.force)) {
        complain(*refused);
        return ExitFailure;
    }
    // Ctrl-C stops the conversion between two chunks, as in the batch, so
    // that the user is told what became of OUT.
    platform::deferInterrupts();
    const ConversionOutcome outcome = convertFile(host, in, outPath, nullptr);
    if (outcome.result == ConversionResult::Interrupted) {
        complain("interrupted: " + outPath + " was not written");
        platform::endAsInterrupted();
    }
    if (outcome.result == ConversionResult::Converted)
        writeOut(outcome.line);
    else
        tell(outcome.failure);
    // A signal that came after the last chunk (SIGPIPE from a reader of
    // standard error that has gone among them) still ends the program.
    std::fflush(stdout);
    if (platform::interruptReceived()) platform::endAsInterrupted();
    return outcome.result == ConversionResult::Converted ? ExitSuccess : ExitFailure;
}

}  // namespace corvalin
