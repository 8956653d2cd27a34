/*
 * Holds the help that corvalin prints, one raw string constant per text, and hands one back by
 * command name. helpText is the only way to the constants, which are private to this file. Nothing
 * is formatted on the way: line breaks, indentation and backslashes reach the reader as they are
 * typed here. The texts describe behaviour that is coded elsewhere, and the compiler ties neither
 * side to the other, so a change to an option, an output format or an exit status needs its text
 * changed by hand.
 */
#include "help_text.h"

namespace corvalin {

namespace {

// Serves every name that has no text of its own, so it must make sense without a command. Being
// raw, the literal may hold quotes and backslashes freely, but a closing parenthesis directly
// followed by a double quote would end it. The text starts right after the opening parenthesis, or
// the output would begin with an empty line. The escaping example works out as follows: the
// Latin-1 byte for é is 0xE9, which is 351 in octal, so it is written as backslash, 0, 351. The é
// itself is not ASCII, so its printed bytes depend on the encodings used when compiling.
const char* const overviewHelp =
    R"(usage: corvalin [--plugin PATH] COMMAND [ARGUMENTS]
       corvalin [--plugin PATH] --version

corvalin opens FLV files through the Corvalin input-driver plug-in. It loads the
module by path and calls its export VDGetPluginInfo, exactly as the video editor
does, so every answer it prints went through the plug-in's interface tables.

Commands:
  info FILE...                 print the file information report of each file
  index FILE [--json]          the streams and every video sample the host reads
  extract FILE --audio OUT     write the audio stream: MP3 frames, or a .wav for PCM
  extract FILE --video OUT     write the video frames one after another (--force
                               replaces an OUT that exists; OUT - is standard
                               output)
  check FILE...                read every sample the editor's way and check the
                               plug-in's answers; one JSON line per file
  doctor PATH... [--json] [--summary] [--decode]
                               what the editor gets from each file, and why
                               anything is missing: codecs, cut-short files,
                               timestamps, MP3 bytes, lying headers and metadata;
                               folders are walked, --summary totals them all;
                               --decode decodes every picture and sound frame
  convert IN.flv OUT.avi       write the streams to an AVI file, as the editor
                               saves with direct stream copy
  convert --to FOLDER PATH...  every FLV file of the files and folders named,
                               each to an AVI file in FOLDER
  frame FILE (--at SECONDS | --number N) -o OUT.png
                               one picture as the editor shows it, decoded by
                               the plug-in
  sheet FILE -o OUT.png        a contact sheet: up to 16 evenly spaced
                               pictures, each with its time under it
  decode FILE                  an MD5 digest of every picture the plug-in
                               decodes, in the layout of ffmpeg's framemd5
  where [FOLDER]               which Corvalin.vdplugin files the editor in FOLDER
                               (by default corvalin's own folder) would load,
                               from which folder and for which of its builds
  help [COMMAND]               this text, or the help of one command
  version                      corvalin's version and what the module says of
                               itself: its name, version and API versions

Options of every command:
  --plugin PATH   the module to load; by default Corvalin.vdplugin in the folder
                  of the corvalin executable or else, where the editor keeps
                  plug-ins, in its plugins64 (32-bit builds: plugins32) or
                  plugins subfolder
  --show-report   on Windows, take the report from the plug-in's message box
                  (see below); elsewhere the report is always taken
  --no-report     (index, check) leave "report" null, as a Windows build does
  -h, --help      the help of the command
  --version       instead of a command: the same as the command version

Files are chosen the way the editor chooses them: a file whose first bytes do not
match the signature the input driver registers is refused before the plug-in is
asked, and so is a folder. A file that cannot be read is named with the
system's reason by every command ("corvalin: FILE: No such file or
directory"), and an empty file as empty; the editor would show the plug-in's
own message for them.

On Windows the plug-in shows the report in a message box, which needs a display:
info works only with --show-report, and the JSON of index and check says
"report": null unless --show-report is given. The box stays until it is closed.

File names are taken as the system gives them. On Linux a name is bytes and
need not be UTF-8 (old archives hold Latin-1 names): it is opened by those
bytes and printed as them. In JSON, where text is UTF-8, each byte of a text
that is not UTF-8 is written as a backslash, 0 and its three octal digits
("caf\0351.flv" for a Latin-1 "café.flv") and each backslash as two, so
that printf '%b' gives the bytes back:
  corvalin doctor --json DIR | jq -r .path | while IFS= read -r p; do
    printf '%b\0' "$p"; done | xargs -0 ls -l

Exit status: 0 when every file was read; 1 when a file was refused, when the
plug-in reported an error through its error callback (the message is printed on
standard error), when the plug-in broke the host protocol, or when the module
could not be loaded (the message names the path that was tried); 2 when the
command line is wrong.

When memory runs out, a command ends with "not enough memory to go on; nothing
more was written" and exit status 1. Output files are written to a temporary
file and renamed only when whole, and no line is printed before all it says is
gathered: what was printed is whole, nothing more is.
)";

// The "\r\n" in this text is meant to be read: in a raw literal it stays four visible characters,
// while in an ordinary literal it would become a real line break in the middle of the sentence.
// The report is treated differently by two commands, and the texts must keep saying so: info
// prints it with the platform's line breaks, while index --json carries it with the plug-in's own.
// The rule that Windows needs --show-report and a display also stands in the overview, and for the
// JSON in the index text, so a change to it touches all three.
const char* const infoHelp =
    R"(usage: corvalin info [--plugin PATH] [--show-report] FILE...

Opens each file through the plug-in and prints its file information report, the
text that showInfo shows in the editor: codecs, picture size, frame rates, bit
rates, audio properties and the largest timing error. The plug-in builds the text
with "\r\n" line breaks; corvalin prints it with this platform's line breaks.

With one file the report is printed alone. With several, each block begins with
a line "==> FILE <==" and the blocks are separated by an empty line. A file that
fails is reported on standard error and the others are still shown; the exit
status is then 1.

On Windows the report comes from the plug-in's message box, so info needs
--show-report and a display; the box stays until it is closed.
)";

// Describes two renderings from file_view.cpp: writeText makes the listing and writeJsonMembers
// the members of the object, in the order shown here. In the listing the sample number is
// right-aligned in 8 columns, the position in 12 and the size in 8. In the JSON a key frame at
// byte 400 with 1200 bytes becomes an array of "K", 400 and 1200. Frame type and key flag are
// gathered as well but not written by either, which is why check lists them separately as
// sampleInfo. Adding, renaming or moving a key there makes this text wrong, and the check text
// too, since it builds on this object.
const char* const indexHelp =
    R"(usage: corvalin index [--plugin PATH] [--show-report | --no-report] FILE [--json]

What the host reads from one file. Without --json: one line per stream (codec,
rate as a fraction and per second, sample count, format size), then one row per
video sample: its number, type character ("K" key frame, " " other frame, "D"
empty frame), byte position in the file (-1 for an empty frame) and size.

With --json, exactly one JSON object:
  {"path": FILE, "error": null or the plug-in's message,
   "report": the report text with "\r\n" line breaks, or null,
   "video": null or {"formatHex": the format bytes in lowercase hex,
                     "rate": [numerator, denominator], "sampleCount": n,
                     "width": w, "height": h,
                     "frames": [[typeChar, bytePosition, size], ...]},
   "audio": null or {"formatHex": ..., "rate": [numerator, denominator],
                     "sampleCount": n,
                     "streamFlags": the word getStreamInfoV2 stored, or null
                                    when it left the word alone,
                     "frames": [length, ...] for MP3, null for PCM}}
A size is what readSamples reports for that sample with a null buffer. When the
file fails, the object still comes, with the message in "error", and the message
is also printed on standard error. On Linux a text that is not UTF-8, such as a
Latin-1 file name, is written with its bytes escaped (corvalin help says how).

With --no-report, "report" is null on every system, which makes the output of
a Windows build comparable byte for byte with this one. On Windows "report" is
null unless --show-report is given (it needs a display).
)";

// The three PCM read sizes, in numbers for 44100 Hz 16-bit stereo, where a block is 4 bytes: a
// fifth of a second is 8820 samples, and 64 KiB is 16384 samples. The check text refers to this
// pattern instead of repeating it, so both change together. The promise that a failure leaves OUT
// as it was rests on the temporary file and the late rename, and so cannot hold for "-": bytes
// sent to standard output cannot be taken back, and the text has to keep that exception. --force
// lifts the refusal of an existing OUT, but not that of an OUT that is FILE itself.
const char* const extractHelp =
    R"(usage: corvalin extract [--plugin PATH] FILE [--audio OUT] [--video OUT] [--force]

Writes the streams as the host reads them, sample by sample:
  --audio OUT   MP3 audio as its frames one after another (name it .mp3); PCM
                audio as a WAV file with a RIFF header for its channels, rate and
                8-bit unsigned or 16-bit samples (name it .wav), and so the
                16-bit PCM of the ADPCM, Nellymoser, G.711 and Speex sound the
                plug-in decodes
  --video OUT   the compressed video frames one after another (for checks; empty
                frames add nothing)
  --force       replace an OUT that exists
At least one of the two is needed. PCM is read as the editor reads it, many
samples per read (a fifth of a second, 64 KiB worth, the rest of the stream, in
turn), and a read that delivers no samples ends it. A .wav name for MP3 audio,
or a .mp3 name for PCM audio, is refused. Progress is shown on standard error
when it is a terminal and the output is large. The output is written in pieces
of 1 MiB to a temporary file in OUT's folder; when every sample of both streams
asked for has arrived and the plug-in kept the read protocol, each is put on
the disk, and only then does each replace its OUT: on a failure, and on Ctrl-C,
each OUT stays as it was and no temporary file is left. An OUT that exists is
refused unless --force is given, and an OUT that is an FLV file is named as
one, since the file to read comes first. An OUT that is a symbolic link is
written through: the file it points at is replaced. An OUT that is FILE, also
through another path, is refused, with --force too. OUT "-" is standard output,
which gets the samples as they arrive (not when it is the terminal); there a
failure leaves what was sent. When FILE's size or modification time changed
while it was read, OUT is not written and the exit status is 1. A file whose
stream the plug-in does not serve is told why, in doctor's words: the file has
no such stream, or its codec is not served. Video served with a picture size
of 0 draws a warning.
)";

// "The object of index --json plus" holds because writeJsonMembers writes its members without the
// braces, which lets check add digest and sampleInfo before the object is closed. The read
// sequence in numbers: for a frame of 1200 bytes, a null buffer asks for the size, a buffer of
// 1199 must be refused with the same counts, and one of 1200 must be accepted. FNV-1a takes one
// byte after another, so the digest depends on the bytes and their order but not on how the reads
// divide them. PCM read in pieces of changing size therefore gives the same value as one long
// read.
const char* const checkHelp =
    R"(usage: corvalin check [--plugin PATH] [--show-report | --no-report] FILE...

Does for each file what the editor does, and checks every answer: the records'
sizes and API versions, the registered signature, createDriver, createInputFile,
open, both sources, and every sample read the editor's way: a null buffer first
for the size, then a buffer one byte too small, which must be refused with the
same counts, then a buffer of exactly that size, which must be accepted. An
answer of more samples than were asked for, or of more bytes than that many
samples of the stream can hold (a video or MP3 frame: one FLV tag's payload; a
PCM sample: one block), is a breach, and no buffer is made for it. Video and
MP3 are read one sample per read, PCM many samples per read as extract reads
it. Each of our references must be the last one when it is released.

Prints one JSON object per file, one per line: the object of index --json plus
  "digest": {"video": ..., "audio": ...}   a 64-bit FNV-1a digest in hex over all
                                           the stream's sample bytes in order,
                                           or null when there is no such stream
  "sampleInfo": [[typeChar, frameType, bytePosition, isKey], ...]
                                           for every video sample, or null
--no-report and --show-report work as for index. A file that is refused or
cannot be read, or a message from the plug-in, shows in "error" and on
standard error, and the exit status is then 1, as it is when the plug-in broke
the protocol, each failed check named on standard error.
)";

// The order of output is part of what this text promises: corvalin's own version comes before the
// module is loaded, so that line is there even when loading fails and the status is 1. Both usage
// lines mean the same command, one as a word and one as an option. The driver name quoted here
// appears again in the where text, in the warning about a build that loads two drivers, so a
// change of the registered name has to reach both texts.
const char* const versionHelp =
    R"(usage: corvalin version [--plugin PATH]
       corvalin --version [--plugin PATH]

Prints corvalin's own version, then loads the module and prints what its plug-in
information record says: the path it was loaded from, the plug-in's name and
version, and the plug-in and input-driver API versions it uses and requires.
Corvalin's plug-in registers the name "Tessaline", under which the editor
lists its driver and which corvalin's messages quote, and the author
"Ardwyn": both are its own, not another plug-in's; the line under the
plug-in's says so for the module loaded. Exits 1, after the first line, when
the module cannot be loaded.
)";

// The finding ids are called stable, so scripts may rely on them: add new ones, but do not rename
// those listed. The examples agree with each other and should stay so when edited: 231 MP3 frames
// of 1152 samples at 44100 Hz last 6.03 s, and frame 57 at 25 fps is shown at 2.28 s. For the sign
// of the timing error, a frame shown at 400 ms with a timestamp of 390 counts as +10 here and as
// -10 in the plug-in's report. The long dash in the "none" example is not ASCII, so its bytes
// depend on the compiler's encodings.
const char* const doctorHelp =
    R"(usage: corvalin doctor [--plugin PATH] PATH... [--json] [--summary] [--decode]

Tells what the editor will get from each file and why anything is missing.
Each PATH is a file or a folder. A folder is walked through all its
subfolders, and its files whose names end in .flv (in any case) are taken in
the order of the bytes of their paths below it, the same on every system;
links to folders are not followed (each is named on standard error), and a
folder that cannot be read is named and the walk goes on; when the folders
hold no FLV file at all, that is said there too. A file named directly is
taken whatever its name.
A file reached twice (a folder named twice, folders inside each other, a
link or a hard link) is examined once, where it is first found; each other
name of it met as a file gets a line of its own at its place, "in/b.flv: the
same file as in/a.flv, taken once" (on standard error with --json).
doctor reads the file's structure itself (every tag header, the previous-tag
sizes, the key frames' picture headers, the frames of the MP3 stream, the
samples of 16-bit PCM, the layout of the sound the plug-in decodes and the
onMetaData metadata) and opens the file through the plug-in, as the editor
does, to learn what it serves.

First a summary of what the editor sees, one line per stream:
  video: H.263 320x240, 150 frames at 25 fps (3 empty frames inserted at 50,
         51, 100), largest timing error 0.0 ms
  audio: MP3 44100 Hz stereo, 231 frames, 6.03 s
or "none" and the reason, e.g. "video: none — the file's video is H.264
(codec 7), which this plug-in does not serve". Then one line per finding:
  0xOFFSET: LEVEL ID: message
where OFFSET is the place in the file, LEVEL is info, warning or error (error:
data in the file that the editor will not get, or a stream it will not get at
all) and ID is one of these stable names:
  header      header-flags, data-offset
  structure   truncated, tags-found-again (after a damaged tag header),
              damaged-tag, prev-tag-size, unknown-tag, trailing-bytes,
              empty-tags, command-frames, read-error
  codecs      video-codec-unsupported, audio-codec-unsupported (an info for
              ADPCM, Nellymoser, G.711 and Speex, which the plug-in decodes
              and serves as 16-bit PCM), codec-change, video-not-decodable,
              pcm-byte-order (16-bit PCM stored big-endian)
  pictures    picture-size, picture-size-change, vp6-crop,
              frames-before-key-frame
  timing      timestamps-decreasing, timestamp-jump (more than 5 s),
              empty-frames, sync-error (more than half a frame),
              extended-timestamp, frame-count, start-offset, sound-gap,
              sound-overrun, sync-count
  MP3         mp3-bytes-lost, mp3-resync, mp3-frames-across-tags, id3-tag,
              mp3-format-change, mp3-rate-mismatch
  metadata    metadata-missing, metadata-mismatch, metadata-damaged,
              metadata-object
  the file    not-flv, cannot-open, not-opened
  decoding    picture-damaged, sound-damaged (with --decode only)
The largest timing error is the largest distance between the time the editor
shows a frame at its constant rate and the frame's own timestamp, as the time
shown less the timestamp: positive where the editor shows the frame later
than its timestamp, negative where earlier. The text and the JSON's
largestTimingErrorMs give the same number, to a tenth of a millisecond; the
plug-in's report (corvalin info, "Max Synch Error") counts the other way, the
timestamp less the time shown.

The editor plays the sound samples one after another from the first picture
on. Where the sound starts later than the picture or pauses by more than a
frame or 100 ms, the plug-in serves silence there, and where the picture
starts later than the sound, empty frames in front of it: start-offset and
sound-gap say how much (info). A warning stays where they cannot keep time:
sound that holds more than its timestamps leave time for (sound-overrun), a
picture that strays from its own timestamps or whose frames lie more than 5 s
apart, or a start or pause longer than the video lasts or than the file's own
pictures (a frame each) and sound could fill. sync-count: the plug-in serves other counts than doctor
works out.

With --decode, doctor also does what the editor does when it plays or saves
the whole file: it hands every video sample to the plug-in's decoder and
reads every audio sample, and asks both what they met. picture-damaged
(warning): pictures the decoder rejected or concealed, where the editor shows
the decoder's concealment or the picture before; the message gives the count,
the first such frame and its time, the offset its tag's:
  0x0001a2f0: warning picture-damaged: the decoder rejected or concealed 3
  pictures; the first is frame 57, at 2.28 s
(in JSON "pictures", "firstFrame", "seconds"). sound-damaged (warning): sound
frames the decoder rejected or concealed, where the editor gets the
decoder's concealment or silence ("frames", "firstSample", "seconds"); only
for sound the plug-in decodes. This is the one check of the pictures and the
sound themselves, which a structure check cannot make; without --decode
doctor decodes nothing and takes no longer than before.

With several files, or a folder, each block begins with a line "==> FILE <==".

With --json, one JSON object per file, one per line:
  {"path": FILE,
   "editor": {"video": {"served": bool, "codec", "codecId", "text", and when
                        served "fourcc", "width", "height", "frames",
                        "framesPerSecond", "leadInFrames",
                        "emptyFramesInserted", "emptyFramesAt",
                        "largestTimingErrorMs"},
              "audio": {"served": bool, "codec", "soundFormat", "text", and
                        when served "sampleRate", "channels", "samples",
                        "silentSamples", "seconds", "bitsPerSample" (PCM)}},
   "findings": [{"offset", "level", "id", "message", and the numbers the
                 message quotes by name}, ...]}
On Linux a path that is not UTF-8 is written with each byte that is not as a
backslash, 0 and three octal digits and each backslash as two; printf '%b'
gives the bytes back (corvalin help shows it with jq).

--summary adds, after the last file, a block "==> summary <==": the files
examined, by what the editor gets from them (video and audio, video only,
audio only, nothing); for each level and id the number of files with such a
finding, errors first (in the text, under each count but that of the files
with both streams, the first three files and how many more); the seconds of sound and of picture lost in all where
the findings tell them (the end of a file cut short, MP3 bytes in no frame; a
stream the editor does not get at all counts among the streams above); the
number of files that lose a time doctor cannot tell (a finding of such a loss
without its seconds, whose message says "time unknown"), named as above and left out of
the files with the most lost, up to 10, that come next; the pictures and sound
frames the decoders rejected or concealed in all, where --decode met any
("rejected or concealed by the decoders: 3 pictures, 0 sound frames"); and the
folders that could not be read. The time a file cut short lost is the bytes lost (by the
file size onMetaData gives) at the data rate of the tags before the cut, over
the time they cover without their jumps; onMetaData's duration where that
rate bears it out or the file size is not given. Last, the FLV files of the
folders that were left out by their names (an FLV file named .mp4: name it
to take it), and the names of files already taken ("also named: 2 names of
files already taken").
With --json it is one last line:
  {"summary": {"files", "editorGets": {"videoAndAudio", "videoOnly",
               "audioOnly", "nothing"}, "findings": [{"level", "id",
               "files"}, ...], "secondsLost": {"sound", "picture"},
               "filesLossUnknown", "damaged": {"pictures", "soundFrames"},
               "mostLost": [{"path", "soundSeconds",
               "pictureSeconds"}, ...], "foldersNotRead": [{"path",
               "reason"}, ...], "namesAlreadyTaken",
               "flvFilesLeftOutByName"}}

Exit status: 0 when no finding is an error; 1 when a file has an error-level
finding (a file that cannot be read or opened is one), a folder could not be
read or the plug-in broke the host protocol; 2 when the command line is wrong.
)";

// The growth figures are sample rate times 16 bits for one channel: 8000 gives 128 kbit/s and
// 16000 gives 256. With --to, how a file was named decides where it goes: for the folder "in", the
// file in/x/a.flv becomes FOLDER/x/a.avi, while the same file named directly becomes FOLDER/a.avi.
// That is how two inputs can meet in one output, which is refused before anything is written. The
// exit status differs from doctor's: a file converted with a loss still counts as converted and
// gives 0, where doctor gives 1 for an error-level finding in the same file.
const char* const convertHelp =
    R"(usage: corvalin convert [--plugin PATH] IN.flv OUT.avi [--force]
       corvalin convert [--plugin PATH] --to FOLDER PATH... [--force]

Writes what the editor reads from IN into one AVI file, as the editor saves it
with direct stream copy: the compressed samples unchanged, in the stream's own
frame rate, with the empty frames the plug-in inserts where the timestamps
leave a gap (zero-length chunks, the AVI form of a dropped frame), and the
audio interleaved with the video by time.
  video   when the plug-in serves one whose format has a four-character code
          (FLV1, VP6F): one chunk per sample, its rate and size as served, the
          key frames marked in the index
  audio   when the plug-in serves one with a format tag: MP3 one frame per
          chunk, PCM whole blocks per chunk, the format as served. ADPCM,
          Nellymoser, G.711 and Speex, which the plug-in decodes, are served
          and written as 16-bit PCM, the form an AVI file carries honestly:
          the sound's part of the AVI grows to 16 bits a sample (Nellymoser
          at 8 kHz about 128 kbit/s against its 16 in the FLV file, Speex at
          16 kHz 256 against about 28)
A stream that an AVI file cannot carry as it is served is left out with a
warning on standard error; a file with neither stream is an error.

The file has the OpenDML extension (a super index per stream, a standard index
in every part, further RIFF parts of less than 1 GiB each) besides the legacy
idx1 index, so outputs past 1 GiB and past 4 GiB are valid.

A video served with a picture size of 0 is written with a warning: most
decoders refuse it.

The output is written to a temporary file in OUT's folder and renamed to OUT
only when it is complete and on the disk; on any failure, and on Ctrl-C or
SIGTERM, the temporary file is removed and nothing is left. One that a run
killed outright (kill -9, a crash) left behind is removed by the next run
that writes into that folder, which names it on standard error. An OUT that
is a symbolic link is written through: the temporary file goes beside the
file it points at and replaces that, and the link stays. An existing OUT is
refused unless --force is given; OUT is refused when it is IN, also through
another path. When IN's size or modification time changed while it was read
(the plug-in fills what a cut file no longer holds with zeros), OUT is not
written and the exit status is 1. A file that cannot be read is named with
the system's reason, and one that gives the editor nothing with the cause,
as doctor names it: the codecs the plug-in does not serve, or the fault that
hides its tags. On a terminal a progress line on standard error shows the
bytes done of the total, MB/s and as much of IN's name as fits the
terminal's width; it is taken off the screen at the end. Ctrl-C, SIGTERM or
SIGHUP (on Windows Ctrl-C or Ctrl-Break) stops the conversion between two
chunks: OUT is not written, "interrupted: OUT was not written" is said on
standard error, and corvalin then ends by the signal. A second Ctrl-C ends
it at once.
  --force   replace OUT when it exists

When the file is converted, a line on standard output says so:
  converted IN -> OUT (0.3 MB)
and, when the AVI file lacks some of what IN holds, what and why, in
doctor's words: a stream the plug-in does not serve ("video only: its audio
is AAC (sound format 10), which the plug-in does not serve"), and after
"with a loss:" the message of each of doctor's findings of data the editor
does not get (a file cut short, MP3 bytes in no frame) or gets as noise
(16-bit PCM stored big-endian). corvalin doctor IN tells more. Such a file
counts as converted: the exit status is 0.

With --to, every FLV file of the PATHs goes into an AVI file of its own under
FOLDER. A PATH that is a folder is walked as doctor walks it (names ending in
.flv in any case, in the order of the bytes of their paths, links to folders
not followed), and each of its files becomes FOLDER/<its path below the
folder named>.avi, ".flv" replaced; a file named directly becomes
FOLDER/<its name>.avi. The folders are made as needed. Two inputs that would
be written to one AVI file, also to names that differ only in case (which
Windows and other file systems that ignore case take for one), and an AVI
file that is one of the inputs, are refused before anything is written. The
module is loaded once; the files are converted one after another, each as
above. Memory is that of the largest file, plus about half a kilobyte per
file for the list of the files and their AVI names (9 MB more at 20 000
files). A file reached twice (a folder named twice, folders inside each
other, a link or a hard link) is converted once, where it is first found,
and each other name of it met as a file gets a line of its own at its
place: "in/b.flv: the same file as in/a.flv, taken once".
  - An AVI file that exists is left alone and counted as skipped, unless
    --force is given.
  - A file that cannot be converted is named with its reason on standard
    error, and the batch goes on.
  - Each file converted (with what its AVI file lacks, as above) or
    skipped gets a line on standard output; at the end a block "==>
    summary <==" gives the failures by reason, the commonest first, each
    with its first three files and how many more; the files converted with
    a loss, by reason in the same way; the FLV files of the folders left
    out by their names; the folders that could not be read; the bytes
    written and the time taken; and last the files converted, converted
    with a loss (when there are any), skipped and failed, and the names of
    files already taken.
  - On a terminal the progress line shows the bytes done of the total,
    MB/s, the file's number of the total and as much of its name as fits
    the terminal's width.
    It is cleared before any other line goes out, and while standard
    output is not the terminal (| tee log) it stays off until a line sent
    there has had time to appear.
  - Ctrl-C or SIGTERM or SIGHUP (on Windows Ctrl-C or Ctrl-Break) stops the
    batch: the AVI files finished stay, the one being written is removed,
    the summary says where it stopped, and corvalin then ends by the signal.
    The same command again skips what is done and tries the rest, the files
    that failed among them. A second Ctrl-C ends it at once.
Exit status: 0 when every file was converted or skipped, also when its AVI
file lacks some of what it holds; 1 when any failed, a folder could not be
read or the inputs were refused; 2 when the command line is wrong.
)";

// The choice of frame described here is made by chosenFrame. It multiplies the seconds by the
// rate, adds 1e-9 and rounds down. At 25 fps, 4 s gives frame 100, as in the sample line. The
// small addition matters for times that fall on a frame's start: 2.28 times 25 comes out just
// below 57 in floating point, and without it the answer would be frame 56. A number or time equal
// to the length is already past the end, since frames count from 0: a video of 150 frames has 149
// as its last. The sample line follows the text runFrame puts together.
const char* const frameHelp =
    R"(usage: corvalin frame [--plugin PATH] FILE (--at SECONDS | --number N) -o OUT.png

Writes one picture of FILE's video as the editor shows it, as a PNG file of
the picture's size: decoded by the plug-in's own decoder, which the editor
uses for every picture, and reached as the editor reaches a frame when you
go to it: from the key frame at or before it, each frame before it handed
to the decoder as a preroll frame. An empty frame shows the picture before
it, and a frame before any picture black, as in the editor.
  --number N     the frame N, counted from 0 as the editor counts them
                 (corvalin index lists them)
  --at SECONDS   the frame the editor shows at that time: the one whose
                 frame interval holds it, at the video's frame rate
  -o OUT.png     the file to write (also --output); an existing one is
                 replaced, and only once the whole PNG is made
The picture is taken in the 32-bit RGB the editor's display asks for, as a
bottom-up bitmap, or in the next RGB format the decoder offers (24-, 16- or
15-bit RGB), and written as 8-bit red, green and blue. Prints one line:
  OUT.png: frame 100 at 0:00:04.00, 320x240
A frame or time the video does not have is refused with the length it has;
the exit status is then 1, as it is when the plug-in offers no decoder for
the video.
)";

// The numbers of the example belong together. Its width is four columns of 320 pixels and five
// gaps of 8, three between the columns and two at the edges: 1280 + 40 = 1320. The first line fits
// a video of 150 frames at 25 fps: 16 equal shares are 9.375 frames each, the middle of the first
// lies at 4.69, and frame 4 is shown at 0.16 s. Pictures of 640x480 come out at 320x240 because
// the longer side is held to 320 and the shape is kept. Change one of these measures and the
// example has to be worked out again.
const char* const sheetHelp =
    R"(usage: corvalin sheet [--plugin PATH] FILE -o OUT.png

Writes a contact sheet of FILE's video as a PNG file: up to 16 pictures,
evenly spaced, each in the middle of an equal share of the frames, in rows
of 4, with the time of each under it (hours:minutes:seconds.hundredths).
Each picture is decoded by the plug-in and reached as frame reaches it; one
larger than 320 pixels on a side is made smaller to fit, keeping its shape.
The cells lie 8 pixels apart and from the edges, each as wide as its picture
or its time, whichever is wider, with a band of 24 pixels for the time
below the picture.
  -o OUT.png     the file to write (also --output); an existing one is
                 replaced, and only once the whole PNG is made
Prints the sheet's layout, then each picture's time and frame:
  OUT.png: 16 pictures of 640x480 in 4 columns and 4 rows, shown at 320x240,
  1320x1064 pixels
    0:00:00.16  frame 4
    ...
)";

// The size column follows from the 4:2:0 layout: 320x240 has 76800 luma bytes and two chroma
// planes of 160x120, 19200 bytes each, 115200 in all. Rounding up matters for odd sizes: 175x143
// has chroma planes of 88x72, so 25025 + 2 * 6336 = 37697. The time base is the inverse of the
// frame rate, 1/25 for 25 fps, which makes a pts the frame number itself. An empty sample shows
// only as a longer duration: when two of them follow picture 10, its line says 3 and the next line
// has pts 13. Readers who compare with ffmpeg depend on that rule.
const char* const decodeHelp =
    R"(usage: corvalin decode [--plugin PATH] FILE

Decodes every picture of FILE's video with the plug-in's decoder, sample by
sample as the editor does when it saves, and prints an MD5 digest of each in
the layout of ffmpeg's framemd5, with the picture as 4:2:0 planar (ffmpeg's
yuv420p: the luma plane, then Cb and Cr, each of half the width and height
rounded up, rows without padding):
  #format: frame checksums
  ...
  #tb 0: 1/25
  #dimensions 0: 320x240
  #stream#, dts,        pts, duration,     size, hash
  0,          0,          0,        1,   115200, 8c493af5494560e39ef2ee5acefc2523
Every sample with bytes is a picture and gets a line: its pts and dts are the
editor's frame number, in a time base of the video's frame interval. An empty
sample (an empty frame the plug-in inserts, a frame of no bytes, a command
frame) repeats the picture before it: it gets no line of its own, but adds 1
to that picture's duration. The empty frames in front of a late picture,
which the editor shows black, get no line; the first line's pts says where
the picture starts. So the lines are the pictures, one for each that ffmpeg
decodes from the file, and the last two fields compare with ffmpeg's:
  ffmpeg -flags +bitexact -idct simple -i FILE -an -f framemd5 -pix_fmt yuv420p -
The exit status is 1 when the plug-in offers no decoder for the video or a
read fails.
)";

// The folder names are full of backslashes, which a raw literal keeps; in an ordinary one each
// would have to be doubled. The order given, plugins first and then the build's own folder,
// explains the warning about two drivers: the second folder adds to the first and does not replace
// it, so a module of the same build in both is loaded twice. Exit status 1 is stricter here than
// in doctor: any warning is enough, while doctor needs an error-level finding, an unreadable
// folder or a protocol breach. The quoted refusal message is the editor's wording, not corvalin's,
// so it should not be reworded for style.
const char* const whereHelp =
    R"(usage: corvalin where [FOLDER]

Says which Corvalin.vdplugin files the editor in FOLDER would load, from which
of its plug-in folders and for which of its builds; it loads none of them.
FOLDER is the editor's folder, the one that holds VirtualDub.exe; the program
itself named stands for its folder. By default it is the folder of the
corvalin executable, so that corvalin32.exe or corvalin64.exe copied into the
editor's folder checks the install there. Names are found in any case, as
Windows finds them (Plugins32, VIRTUALDUB.EXE), and shown as they are.

Both builds of the editor load plug-ins from FOLDER\plugins, and then the
32-bit build from FOLDER\plugins32, the 64-bit build from FOLDER\plugins64.
Each reads a module's PE header first and refuses one built for the other
machine. where reads the same header of each Corvalin.vdplugin there, and the
build of the editor from the PE header of VirtualDub.exe, VirtualDub64.exe and
Veedub64.exe in FOLDER. A VirtualDub2 folder holds both builds, and both are
shown; with no editor program there, where shows what each build would load.

It prints:
  folder: FOLDER
  editor: VirtualDub64.exe, 64-bit Windows (x86-64)      each program found
  module: plugins64\Corvalin.vdplugin, 64-bit Windows (x86-64)
                                                         each module found
  the 64-bit editor (VirtualDub64.exe) would load: plugins64\Corvalin.vdplugin
                                                         each build
  warning: ...
Warnings, each saying what to do:
  - a module in a folder that a build reads, built for the other machine: that
    build refuses it at every start, with "Cannot load plugin module "...":
    this is 32-bit plugin" (or 64-bit)
  - a module of one build both in plugins and in the build's own folder: that
    build loads two drivers named "Tessaline"
  - a module that no Windows editor can load: another machine, an ELF module,
    a damaged file
  - a build of the editor there that would load no module
  - a Corvalin.vdplugin in FOLDER itself: the editor never loads it, but
    corvalin beside it checks that copy instead of the installed one
  - a Corvalin.vdplugin one folder too deep (plugins\plugins32,
    plugins\plugins64, plugins32\plugins32, ...), where neither build looks:
    with the move that fixes it
  - an editor program that is not a 32- or 64-bit Windows program

Exit status: 0 when there is no warning and a build would load a module; 1
when there is a warning, when no build would load a module, or when FOLDER
does not exist; 2 when the command line is wrong.
)";

}  // namespace

// Compares the name by content and exactly, so case and spaces count: "Index" is not "index". The
// result is a fresh std::string copied from the constant, which the caller owns. A new command
// needs three edits that nothing checks: its constant above, a branch here and its line in the
// overview. If the branch is forgotten, the command's help silently becomes the overview. The
// order of the branches has no effect, since no two test the same name.
std::string helpText(const std::string& command) {
    if (command == "info") return infoHelp;
    if (command == "index") return indexHelp;
    if (command == "extract") return extractHelp;
    if (command == "check") return checkHelp;
    // Matches the word only. The spelling "--version" is not a name here and would get the
    // overview.
    if (command == "version") return versionHelp;
    if (command == "doctor") return doctorHelp;
    if (command == "convert") return convertHelp;
    if (command == "where") return whereHelp;
    if (command == "frame") return frameHelp;
    if (command == "sheet") return sheetHelp;
    if (command == "decode") return decodeHelp;
    // Reached by "help", by an empty name and by any name not listed above. The result does not
    // tell these cases apart, so a caller that wants to reject a misspelt command has to check the
    // name itself.
    return overviewHelp;
}

}  // namespace corvalin
