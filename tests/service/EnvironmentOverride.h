#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace larkhelm::test
{
/** Sets (or with nullopt, removes) an environment variable and puts the earlier state
    back when it goes out of scope.
*/
class EnvironmentOverride
{
public:
    EnvironmentOverride (const char* variableName, std::optional<juce::String> value) : name (variableName)
    {
        if (const auto* current = std::getenv (name))
            earlier = current;

        apply (value.has_value() ? std::optional<std::string> (value->toStdString()) : std::nullopt);
    }

    ~EnvironmentOverride() { apply (earlier); }

private:
    void apply (const std::optional<std::string>& value) const
    {
        if (value.has_value())
            ::setenv (name, value->c_str(), 1);
        else
            ::unsetenv (name);
    }

    const char* name;
    std::optional<std::string> earlier;
};
} // namespace larkhelm::test
