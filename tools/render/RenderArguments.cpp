/*
 * Turns the command line into a checked set of settings, and holds the fixed texts that the tool
 * prints about itself. Parsing is one pass over the arguments: files and flags are taken at once,
 * options with a value first get it from after "=" or from the next argument, and the first
 * mistake ends the pass with its reason. What depends on several arguments together is checked
 * only after the pass, so their order does not matter. Nothing here touches the disk's files or
 * prints; the caller does that with the result.
 */
#include "RenderArguments.h"

namespace larkhelm
{
namespace
{
// A whole number written in decimal with an optional sign, within the bounds.
std::optional<int> readWholeNumber (const juce::String& text, int lowest, int highest)
{
    // Only one sign is taken off, so "--5" leaves "-5" and fails the digit test below.
    const auto digits = text.startsWithChar ('-') || text.startsWithChar ('+') ? text.substring (1) : text;

    // The six-digit limit keeps the conversion below from overflowing an int. An empty text or a
    // lone sign leaves no digits and is refused here, since getIntValue would read it as 0.
    if (digits.isEmpty() || digits.length() > 6 || ! digits.containsOnly ("0123456789"))
        return std::nullopt;

    // Read from the whole text, so the sign counts again: with bounds -12 to 12, "-13" passes the
    // digit test as "13", becomes -13 and is refused by the range test.
    const auto value = text.getIntValue();

    if (value < lowest || value > highest)
        return std::nullopt;

    return value;
}

juce::File pathFrom (const juce::String& text, const juce::File& workingFolder)
{
    // getChildFile keeps an absolute path as it is and expands "~".
    return workingFolder.getChildFile (text);
}
} // namespace

ParsedArguments parseRenderArguments (const juce::StringArray& args, const juce::File& workingFolder)
{
    ParsedArguments parsed;
    auto& result = parsed.arguments;
    auto pitchGiven = false;
    auto artistGiven = false;
    auto optionsEnded = false;

    // Returns a copy of everything parsed so far along with the reason; a caller must look at
    // isValid() before using the arguments.
    const auto fail = [&parsed] (const juce::String& why) {
        parsed.error = why;
        return parsed;
    };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& argument = args[i];

        // A lone "-" is a file name here, not an option. After "--" so is everything else, which
        // is how a file called "-take.wav" can be given.
        if (optionsEnded || ! argument.startsWith ("-") || argument == "-")
        {
            result.files.add (pathFrom (argument, workingFolder));
            continue;
        }

        if (argument == "--")
        {
            optionsEnded = true;
            continue;
        }

        // The pass goes on after a help or version request, so "--help --bogus" still fails on the
        // unknown option.
        if (argument == "--help" || argument == "-h")
        {
            result.helpWanted = true;
            continue;
        }

        if (argument == "--version")
        {
            result.versionWanted = true;
            continue;
        }

        if (argument == "--auto-pitch")
        {
            result.autoPitch = true;
            continue;
        }

        auto name = argument.upToFirstOccurrenceOf ("=", false, false);
        juce::String value;

        // Only the first "=" splits, so "--artist=A=B" gives the name "--artist" and the value
        // "A=B". An option that takes a value must stand both in the list below and in the chain
        // that stores it; missing from the list, it would work only in its "=" form.
        if (argument.containsChar ('='))
        {
            value = argument.fromFirstOccurrenceOf ("=", false, false);
        }
        else if (name == "--artist" || name == "--pitch" || name == "--output-dir" || name == "--jobs"
                 || name == "--token-file")
        {
            if (i + 1 >= args.size())
                return fail (name + " needs a value");

            // The next argument is taken whatever it looks like, which lets "--pitch -3" work.
            // Advancing i here keeps the loop from reading the value again as an argument of its
            // own.
            value = args[++i];
        }
        else
        {
            return fail ("unknown option " + argument.quoted());
        }

        if (name == "--artist")
        {
            // An empty value can come from "--artist=" or from an empty argument. The list
            // compares names with their case, so "Tenor" and "tenor" stay two voices.
            if (value.isEmpty())
                return fail ("--artist needs a name");

            // Named twice is still one voice: rendering it twice would only number the copy.
            result.artists.addIfNotAlreadyThere (value);
            artistGiven = true;
        }
        else if (name == "--pitch")
        {
            const auto pitch = readWholeNumber (value, -12, 12);

            if (! pitch.has_value())
                return fail ("--pitch takes a whole number of steps from -12 to 12, not " + value.quoted());

            result.pitch = *pitch;
            // Noted apart from the number because 0 is also the default: "--pitch 0 --auto-pitch"
            // must be refused too. When --pitch is repeated, the last value holds.
            pitchGiven = true;
        }
        else if (name == "--output-dir")
        {
            if (value.isEmpty())
                return fail ("--output-dir needs a folder");

            result.outputFolder = pathFrom (value, workingFolder);
        }
        else if (name == "--token-file")
        {
            if (value.isEmpty())
                return fail ("--token-file needs a file, or \"-\" for standard input");

            // The bare "-" must stay as it is, because readTokenFile compares the name with it. A
            // file really called "-" can be given as "./-", which becomes a full path.
            result.tokenFile = value == "-" ? value : pathFrom (value, workingFolder).getFullPathName();
        }
        else if (name == "--jobs")
        {
            // A number out of range is refused, not clamped: 0 and 17 both end the parse.
            const auto jobs = readWholeNumber (value, 1, maximumJobs);

            if (! jobs.has_value())
                return fail ("--jobs takes a number from 1 to " + juce::String (maximumJobs) + ", not " + value.quoted());

            result.jobs = *jobs;
        }
        else
        {
            // Reached only in the "=" form, as unknown names without one failed above. Flags that
            // take no value land here too: "--auto-pitch=1" is reported as the unknown option
            // "--auto-pitch".
            return fail ("unknown option " + name.quoted());
        }
    }

    // Must come before the checks below, or "--help" alone would fail for want of an artist and a
    // file.
    if (result.helpWanted || result.versionWanted)
        return parsed;

    if (pitchGiven && result.autoPitch)
        return fail ("--pitch and --auto-pitch exclude each other");

    // Tested before the files, so a run with no arguments at all is told about --artist first.
    if (! artistGiven)
        return fail ("--artist NAME is required");

    if (result.files.isEmpty())
        return fail ("no audio file given");

    return parsed;
}

juce::String renderUsage()
{
    // The delimiter "usage" is needed: the text holds a parenthesis followed by a quote, as in
    // "(2)", which would end a plain raw string. The limits and defaults are written out by hand,
    // so a change to maximumJobs, the pitch bounds or the defaults in RenderArguments must be
    // repeated here. The text ends with its own line end.
    return R"usage(Usage: larkhelm-render --artist NAME [--artist NAME]...
                       [--pitch N | --auto-pitch] [--output-dir DIR] [--jobs N]
                       [--token-file FILE] FILE...
       larkhelm-render --help | --version

Renders each audio file in the voice of the artist NAME, as the plug-in's
"Process Audio" does: the file is uploaded, the job followed, and the converted
WAV file downloaded. With several --artist options each file is rendered once
per artist.

  --artist NAME     the artist, by name as the catalogue lists it (the first
                    record of that name); an unknown name lists the artists;
                    given several times, each file is rendered in each voice
  --pitch N         transpose by N whole steps, -12 to 12 (default 0)
  --auto-pitch      let the service predict the transposition
  --output-dir DIR  where results go (default: the folder "Larkhelm" on the
                    desktop that $XDG_CONFIG_HOME/user-dirs.dirs names, or in
                    the home folder when there is no desktop folder); it is
                    created when missing
  --jobs N          how many renders run at once, 1 to 16 (default 2); a file
                    rendered for several artists counts once per artist
  --token-file FILE read the token from FILE ("-": from standard input), which
                    other processes cannot see as they can the environment; a
                    pipe such as <(pass show larkhelm) works too
  --help            this text
  --version         the program's version

Each file must be WAV, AIFF or MP3 (".wav", ".aif", ".aiff", ".mp3"), readable,
and shorter than 10 minutes; a file that is not is reported and skipped.
A result is named "<file name> (<artist>).wav" and never overwrites a file:
"(2)", "(3)" and so on are added instead. A file's renders for several artists
run side by side, within --jobs.

Output:
  standard output   one line per rendered file: the result's full path
  standard error    progress: on a terminal a bar per file (uploading,
                    rendering, downloading), redrawn in place; plain lines such
                    as "Take 1.wav: uploading" when standard error is no terminal
                    or TERM is "dumb" or unset; and one line per file that was
                    refused or failed, naming it and saying why
  Control characters in names and reasons are shown escaped ("\n", "\x1b"),
  and in result paths too when standard output is a terminal.

Exit status:
  0    every file was rendered (for every artist)
  1    some files were refused, or some renders failed
  2    bad usage, no token or a refused one, an unknown artist, or the service
       cannot be reached

Signals:
  SIGINT (Ctrl-C), SIGTERM, SIGHUP (the terminal closed) and SIGPIPE (the
  reader of the output went away, as with "| head") cancel the files in flight
  and remove their partial results; the program then ends by that same signal,
  so a shell sees it killed by the signal (status 128+N) and a shell loop stops
  at the first Ctrl-C. A second Ctrl-C ends it at once, without clearing up.

Token:
  The token is read from --token-file when given, else from LARKHELM_TOKEN,
  else the one the app stored is used. A token the service refuses is reported
  with where it came from. As ssh does with a key, a token file that other users
  may read or change is refused unread: make it yours alone with "chmod 600 FILE".

Environment:
  LARKHELM_TOKEN         the token, when no --token-file is given
  LARKHELM_WEB_BASE_URL  the service's web address (ending in "/")
  LARKHELM_UPLOAD_URL    the service's upload address
  LARKHELM_CA_FILE       a PEM file, by its full path, of certificate authorities
                         trusted besides the system's; one that cannot be read
                         stops the run with a message naming it
  http_proxy, https_proxy, all_proxy, no_proxy
                         the proxies, as libcurl reads them (also HTTPS_PROXY,
                         ALL_PROXY, NO_PROXY); loopback never goes through one
  TERM                   "dumb" or unset: plain progress lines
)usage";
}

juce::String renderVersionLine (const juce::String& projectVersion)
{
    // Carries no line end, unlike the usage text; main adds it.
    return "larkhelm-render " + projectVersion;
}
} // namespace larkhelm
