# How a plug-in library image is built, shared by this tree's build and the installed SDK package.

# mirn_plugin_image_options(<target>): how plug-in images and the SDK inside them are compiled.
# Hidden symbols, so every image keeps its own globals; no GNU unique symbols (the standard
# library's template statics would otherwise be one per process and pin the image: dlclose would
# never unload it, and a reloaded plug-in would run its old code).
function(mirn_plugin_image_options target)
    get_target_property(imported ${target} IMPORTED)
    if(imported)
        # Built in another build folder (see MIRN_PREBUILT_DIR), with these options there.
        return()
    endif()
    set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-gnu-unique>)
    endif()
endfunction()

# mirn_plugin_link_options(<target> <exports map>): a plug-in library named <target>.so whose
# static libraries' symbols stay local and which exports only what the map lists
# (mirn_plugin_version and mirn_plugin_register).
function(mirn_plugin_link_options target exports_map)
    set_target_properties(${target} PROPERTIES PREFIX "")
    target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL -Wl,--version-script=${exports_map})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${exports_map})
endfunction()
