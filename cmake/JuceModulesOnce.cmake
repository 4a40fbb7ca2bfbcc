# JUCE ships each module as an interface library whose sources compile into every target
# that links it, so a plug-in, its tests, its tools and its local service would each
# compile the same modules again. larkhelm_compile_modules_once() compiles the named
# modules into one static library instead, and makes every target that links one of them
# (directly or through another module) link that library rather than the sources.
#
# The modules are compiled with the project's JUCE settings (larkhelm_compile_definitions),
# which every target of the project shares.

function(larkhelm_compile_modules_once library)
    add_library(${library} STATIC)
    set_target_properties(${library} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    larkhelm_compile_definitions(${library} PUBLIC)

    foreach(module IN LISTS ARGN)
        get_target_property(sources ${module} INTERFACE_SOURCES)
        target_sources(${library} PRIVATE ${sources})
        set_property(TARGET ${module} PROPERTY INTERFACE_SOURCES "")
        target_link_libraries(${library} PUBLIC juce::${module})
        set_property(TARGET ${module} APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${library})
    endforeach()

    target_link_libraries(${library} PRIVATE juce::juce_recommended_config_flags)

    # One section per function, so that a program linked with --gc-sections keeps only
    # what it calls of a module (JUCE compiles each module as one unit).
    target_compile_options(${library} PRIVATE -ffunction-sections -fdata-sections)
endfunction()
