# Copies SOURCE to TARGET unless TARGET exists: an installation's own settings are never overwritten.
if(NOT EXISTS "${TARGET}")
    configure_file("${SOURCE}" "${TARGET}" COPYONLY)
endif()
