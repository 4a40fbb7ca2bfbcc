# Strict warnings for the project's own sources; JUCE's headers come in as system includes.
add_library(larkhelm_warnings INTERFACE)
target_compile_options(larkhelm_warnings INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
