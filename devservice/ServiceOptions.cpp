#include "ServiceOptions.h"

namespace larkhelm::devservice
{
ServiceOptions parseOptions (const juce::StringArray& arguments)
{
    ServiceOptions options;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        const auto hasValue = i + 1 < arguments.size();
        const auto value = hasValue ? arguments[i + 1] : juce::String();

        if (argument == "--help" || argument == "-h")
        {
            options.showHelp = true;
        }
        else if (argument == "--watch-stdin")
        {
            options.watchStdin = true;
        }
        else if (argument == "--port" && hasValue && value.containsOnly ("0123456789") && value.getIntValue() <= 65535)
        {
            options.port = value.getIntValue();
            ++i;
        }
        else if (argument == "--token" && hasValue)
        {
            options.token = value;
            ++i;
        }
        else if (argument == "--data-dir" && hasValue && value.isNotEmpty())
        {
            options.dataFolder = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            ++i;
        }
        else if (argument == "--job-seconds" && hasValue && value.containsOnly ("0123456789.") && value.isNotEmpty())
        {
            options.jobSeconds = value.getDoubleValue();
            ++i;
        }
        else
        {
            options.error = "cannot read the argument \"" + argument + "\"" + (hasValue ? " " + value : juce::String());
            return options;
        }
    }

    return options;
}

juce::String usageText()
{
    return R"(larkhelm-devservice: the local conversion service for Larkhelm.

It listens on 127.0.0.1 and 127.0.0.2 (the same port on both), never on another address,
and converts uploads for real: pitch shifted by the requested steps (or toward the
artist's range when "auto_transpose" is "true") and coloured per artist.

Usage: larkhelm-devservice [--port N] [--token T] [--data-dir DIR] [--job-seconds S]

  --port N          port to listen on; 0 or absent picks a free port
  --token T         the bearer token it accepts (default larkhelm-demo-token)
  --data-dir DIR    folder for uploads, results, pictures and clips
                    (default: a temporary folder removed at exit)
  --job-seconds S   a job reports "running" for at least S seconds (default 2.0)
  --watch-stdin     exit when standard input closes (for test harnesses)
  --help            this text

The first line on standard output is "LISTENING <port>".

Endpoints (what the app uses):
  GET  /api/db/models         the catalogue; needs "Authorization: Bearer <token>"
  POST /v1/upload-infer/      multipart upload: modelIdGPU or modelId, auto_transpose,
                              transpose, modelVersion, artistName, file part "upload";
                              answers {"id":N,"infer_hash":"..."}
  POST /api/infer/<id>        form field infer_hash; answers {"status":"running"}, then
                              {"status":"done","audio_file_path":"<url>"}; a job whose
                              upload is not readable audio answers {"status":"failed",...}
  GET  /images/..., /clips/..., /results/...   files, no token needed

Control endpoints (for tests; no token, never recorded):
  GET  /_control/requests     every request received, oldest first, as a JSON array
  POST /_control/reset        forget the recorded requests and clear all faults
  GET  /_control/faults       the faults that are set
  POST /_control/faults       set faults, body {"endpoint":E,"mode":M,"count":N,"value":V,
                              "location":URL} (an array of these, or {E:{"mode":M,...}});
                              endpoints: catalogue upload poll result image clip;
                              modes: none delay nonjson missing drop error truncate slow
                              redirect; count: the next N requests only (absent: all);
                              value: delay ms, bytes sent before truncating, bytes per
                              100 ms when slow, redirect status; redirect goes to
                              "location" or to the same target on 127.0.0.2 and applies
                              only to requests that arrive on 127.0.0.1
  POST /_control/catalogue    body replaces the catalogue answer verbatim, with {base}
                              and {base2} standing for http://127.0.0.1:<port> and
                              http://127.0.0.2:<port>
  POST /_control/catalogue/restore   back to the demo catalogue
  POST /_control/file?path=P  body becomes the file served at P (under /images/,
                              /clips/ or /results/)
  GET  /_control/config       {"port":..,"token":..,"jobSeconds":..,"dataFolder":..}
  POST /_control/config       body {"jobSeconds":S,"token":T}, either member optional
)";
}
} // namespace larkhelm::devservice
