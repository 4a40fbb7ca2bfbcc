/*
 * Turns the command line into a ServiceOptions value and holds the help text that describes it.
 * Parsing is a single pass from left to right that starts from the defaults in the struct and
 * overwrites a field for each option it recognises. The two functions share no state: parsing only
 * records that help was asked for, and printing the text is left to the caller. A new option needs
 * a branch in the parser, a field in the struct and an entry in the text, since none of these is
 * derived from another.
 */
#include "ServiceOptions.h"

namespace larkhelm::devservice
{
// Expects the arguments without the program's own name, because the first entry is already read as
// an option. Failure is reported through the error member, so a caller has to look at that before
// using the other fields. When an option is given twice the later one wins: "--port 8000 --port
// 9000" leaves 9000.
ServiceOptions parseOptions (const juce::StringArray& arguments)
{
    ServiceOptions options;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        // Tells a missing value from one that is present but empty. An option that needs a value
        // and stands last fails its condition and ends in the error branch.
        const auto hasValue = i + 1 < arguments.size();
        const auto value = hasValue ? arguments[i + 1] : juce::String();

        // Help does not end the loop, so the arguments after it are still checked: "--help
        // --bogus" returns with both showHelp and error set.
        if (argument == "--help" || argument == "-h")
        {
            options.showHelp = true;
        }
        else if (argument == "--watch-stdin")
        {
            options.watchStdin = true;
        }
        else if (argument == "--record-secrets")
        {
            options.recordSecrets = true;
        }
        else if (argument == "--latency" && hasValue && value.isNotEmpty() && value.length() <= 9 && value.containsOnly ("0123456789"))
        {
            // At most nine digits are let through, so the largest value is 999999999, which fits a
            // 32-bit int. Ten digits are refused whatever their value. The check for empty text is
            // needed because containsOnly() is true of an empty string.
            options.latencyMs = value.getIntValue();
            // Steps over the value just used. Without this the next round would read "250" of
            // "--latency 250" as an option and refuse it.
            ++i;
        }
        else if (argument == "--port" && hasValue && value.containsOnly ("0123456789") && value.getIntValue() <= 65535)
        {
            options.port = value.getIntValue();
            ++i;
        }
        else if (argument == "--token" && hasValue)
        {
            // Any text is accepted here, even one that looks like an option: "--token --help" sets
            // the token to "--help" and shows no help.
            options.token = value;
            ++i;
        }
        else if (argument == "--data-dir" && hasValue && value.isNotEmpty())
        {
            // A relative path is resolved against the working folder now, so a later change of
            // that folder does not move it; an absolute path is kept. Started in /srv, "data"
            // becomes /srv/data. An empty value is refused because it would name the working
            // folder itself.
            options.dataFolder = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            ++i;
        }
        else if (argument == "--tls" && hasValue && value.isNotEmpty())
        {
            // Resolved in the same way as the data folder. Only the path is settled here; nothing
            // is created on disk.
            options.tlsFolder = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            ++i;
        }
        else if (argument == "--job-seconds" && hasValue && value.containsOnly ("0123456789.") && value.isNotEmpty())
        {
            // Only digits and dots pass, so "2.5" is read as 2.5, while "-1" and "1e3" go to the
            // error branch.
            options.jobSeconds = value.getDoubleValue();
            ++i;
        }
        else
        {
            // Reached by unknown options as well as by known ones whose value is missing or unfit.
            // The next argument is quoted too, as it may be the cause: "--port abc" gives: cannot
            // read the argument "--port" abc.
            options.error = "cannot read the argument \"" + argument + "\"" + (hasValue ? " " + value : juce::String());
            // Stops at the first problem. Fields set by earlier arguments keep their values, and
            // later arguments are not looked at.
            return options;
        }
    }

    return options;
}

juce::String usageText()
{
    // A raw literal, so quotes, backslashes and line breaks print as typed, but a closing
    // parenthesis directly followed by a double quote would end it early. Keep it to ASCII, which
    // juce::String expects of a plain char literal. The defaults and the limit of 10000 requests
    // are typed by hand and must be changed together with ServiceOptions and RequestLog::capacity.
    return R"(larkhelm-devservice: the local conversion service for Larkhelm.

It listens on 127.0.0.1 and 127.0.0.2 (the same port on both), never on another address,
and converts uploads for real: pitch shifted by the requested steps (or toward the
artist's range when "auto_transpose" is "true") and coloured per artist.

Usage: larkhelm-devservice [--port N] [--token T] [--data-dir DIR] [--job-seconds S]
                           [--latency MS] [--record-secrets] [--tls DIR]

  --port N          port to listen on; 0 or absent picks a free port
  --token T         the bearer token it accepts (default larkhelm-demo-token)
  --data-dir DIR    folder for uploads, results, pictures and clips
                    (default: a temporary folder removed at exit)
  --job-seconds S   a job reports "running" for at least S seconds (default 2.0)
  --latency MS      every answer of the endpoints below waits MS milliseconds before
                    it is sent (control answers do not); default 0
  --record-secrets  keep Authorization headers in the request record as sent; without
                    it they read "Bearer <redacted>"
  --tls DIR         serve https instead of http, control routes included: at start it
                    makes a new private test CA and a certificate signed by it for
                    127.0.0.1, 127.0.0.2 and localhost, and writes DIR/ca.pem (the CA
                    to trust), DIR/server.pem and DIR/server-key.pem (the CA's own key
                    is never written); the addresses it hands back are https too. Trust
                    it in the app with LARKHELM_CA_FILE=DIR/ca.pem, in curl with
                    --cacert DIR/ca.pem
  --watch-stdin     exit when standard input closes (for test harnesses)
  --help            this text

The first line on standard output is "LISTENING <port> <control secret>"; the secret
is 32 hex digits, new at every start. With --tls the next line is "CA <path of ca.pem>".

Endpoints (what the app uses):
  GET  /api/db/models         the catalogue; needs "Authorization: Bearer <token>"
  POST /v1/upload-infer/      multipart upload: modelIdGPU or modelId, auto_transpose,
                              transpose, modelVersion, artistName, file part "upload";
                              answers {"id":N,"infer_hash":"..."}
  POST /api/infer/<id>        form field infer_hash; answers {"status":"running"}, then
                              {"status":"done","audio_file_path":"<url>"}; a job whose
                              upload is not readable audio answers {"status":"failed",...}
  GET  /images/..., /clips/..., /results/...   files, no token needed

Control endpoints (for tests; no token, never recorded). Every control request needs
the header "X-Larkhelm-Control: <control secret>"; it is refused with 403, and has no
effect, without it, with a wrong one, with an Origin header or with a form Content-Type
(application/x-www-form-urlencoded, multipart/form-data, text/plain). With curl, send
JSON as  -H 'Content-Type: application/json' -d '{...}'.
  GET  /_control/requests     the last 10000 requests received, oldest first, as a JSON
                              array; each has "sequence" (increasing), "connection" (the
                              client's address and port: requests on one kept-alive
                              connection share it), "answered" (false until the answer
                              has been sent whole), and, for uploads,
                              "complete" (the body has been read whole), "bodyRead"
                              (bytes of the parts read so far), "aborted" (the connection
                              closed before the body was whole: no job, nothing stored)
                              and "bodyError" (a body that was whole but not readable);
                              an upload is recorded as soon as its headers arrive
  POST /_control/reset        forget the recorded requests and clear all faults
  GET  /_control/faults       the faults that are set
  POST /_control/faults       set faults, body {"endpoint":E,"mode":M,"count":N,"value":V,
                              "location":URL} (an array of these, or {E:{"mode":M,...}});
                              endpoints: catalogue upload poll result image clip;
                              modes: none delay nonjson missing drop error truncate slow
                              redirect hold throttle answer announce; count: the next N
                              requests only
                              (absent: all); value: delay ms, error status (a 4xx or
                              5xx, default 500; the body is an HTML page), bytes sent
                              before truncating, bytes per 100 ms when slow, redirect
                              status, bytes per second when throttled; redirect goes to
                              "location" or to the same target on 127.0.0.2 and applies
                              only to requests that arrive on 127.0.0.1; hold records
                              the request, then withholds its normal answer until
                              /_control/release or until the service stops; throttle
                              (upload only) reads the body at V bytes per second; answer
                              sends status V (default 200) with "body" as JSON, and
                              "retryAfter" as the Retry-After header when given; announce
                              sends a Content-Length of V MiB (default 1) with the real,
                              shorter body, then closes
  POST /_control/release      send the held answers: all of them, or with the body
                              {"endpoint":E} only that endpoint's; answers {"released":N}
                              with the number that were waiting
  POST /_control/catalogue    body replaces the catalogue answer verbatim, with {base}
                              and {base2} standing for http://127.0.0.1:<port> and
                              http://127.0.0.2:<port>
  POST /_control/catalogue/restore   back to the demo catalogue
  POST /_control/file?path=P  body becomes the file served at P (under /images/,
                              /clips/ or /results/)
  GET  /_control/config       {"port":..,"token":..,"jobSeconds":..,"latencyMs":..,
                              "dataFolder":..}
  POST /_control/config       body {"jobSeconds":S,"token":T,"latencyMs":MS}, each
                              member optional
)";
}
} // namespace larkhelm::devservice
