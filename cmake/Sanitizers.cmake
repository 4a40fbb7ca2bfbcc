# LARKHELM_SANITIZE=address (ASan + UBSan) or thread (TSan) for checking builds.
set(LARKHELM_SANITIZE "" CACHE STRING "Sanitizer build: empty, address or thread")

if(LARKHELM_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(LARKHELM_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT LARKHELM_SANITIZE STREQUAL "")
    message(FATAL_ERROR "LARKHELM_SANITIZE must be empty, address or thread")
endif()
