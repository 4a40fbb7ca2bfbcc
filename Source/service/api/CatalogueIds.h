#pragma once

#include <juce_core/juce_core.h>

/** Tree types and property names of the service's answers as converted into trees. */
namespace ids
{
// Tree types
inline const juce::Identifier models { "models" };
inline const juce::Identifier object { "object" };
inline const juce::Identifier resp { "resp" };
inline const juce::Identifier onlineModels { "online_models" };

// Model record fields
inline const juce::Identifier artistName { "artistName" };
inline const juce::Identifier modelIdGPU { "modelIdGPU" };
inline const juce::Identifier modelId { "modelId" };
inline const juce::Identifier version { "version" };
inline const juce::Identifier imageThumbnail { "imageThumbnail" };
inline const juce::Identifier audioPreviewUrl { "audioPreviewUrl" };
inline const juce::Identifier bio { "bio" };

// Members of the upload and status answers
inline const juce::Identifier id { "id" };
inline const juce::Identifier inferHash { "infer_hash" };
inline const juce::Identifier audioFilePath { "audio_file_path" };
inline const juce::Identifier status { "status" };
inline const juce::Identifier error { "error" };
inline const juce::Identifier message { "message" };
} // namespace ids
